// The word censor over QAXLINE.CEN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host/Host.h"

void CensorLine(char* line, TextAttr* attr);
int16_t CountVowels(const char* text);
void CutAtLineEnd(char* text);

constexpr int CensorMaxWords = 50;     // the words of QAXLINE.CEN that are looked for
constexpr int CensorPieceChars = 19;   // a word holds at most this many characters
// The word file's largest size read: a list of words is a few kilobytes; the
// rest of a larger one is left out (and logged).
constexpr long long CensorMaxBytes = 1 << 20;

// The word file read as the censor reads it, in pieces of at most
// CensorPieceChars bytes (a line reader's 20-byte buffer): a piece ends after
// a line end, after CensorPieceChars bytes or at the end of the file (or
// after its first CensorMaxBytes).
// fn(context, piece, length) for each, the piece terminated and its line end
// kept, length its bytes (a NUL among them ends it as a text), until fn
// returns false.
using CensorPieceFn = bool (*)(void* context, const char* piece, size_t length);
void WalkCensorPieces(const HostFile& file, CensorPieceFn fn, void* context);

template <typename Fn>
void ForEachCensorPiece(const HostFile& file, Fn&& fn) {
    using F = std::remove_reference_t<Fn>;
    WalkCensorPieces(
        file,
        [](void* context, const char* piece, size_t length) {
            return static_cast<bool>((*static_cast<F*>(context))(piece, length));
        },
        &fn);
}

// The word a piece gives, lower case, in word (CensorPieceChars + 1 bytes):
// the piece up to its line end. False when that leaves nothing, and the
// piece is passed over.
bool CensorWord(const char* piece, char* word);
