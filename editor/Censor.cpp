// The word censor: every occurrence of a word of QAXLINE.CEN in a finished
// line is disguised by CensorMode and logged.
#include "editor/Censor.h"

#include <cstring>

#include "config/Settings.h"
#include "host/HostData.h"

namespace {

constexpr int MaxWords = CensorMaxWords;
constexpr int PieceChars = CensorPieceChars;

struct WordList {
    char words[MaxWords][PieceChars + 1];
    int count = 0;
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool IsVowel(char c) { return c != '\0' && std::strchr("aeiouAEIOU", c) != nullptr; }

// The word file's pieces (WalkCensorPieces), read through a buffer of its own.
struct PieceReader {
    const HostFile& file;
    char buf[512];
    long len = 0, pos = 0;
    long long taken = 0;   // bytes read so far
    bool end = false;

    explicit PieceReader(const HostFile& f) : file(f) {}

    // The next byte, or -1 at the end of the file (or on a read error, or
    // past the bytes that are read).
    int Next() {
        if (pos == len) {
            if (end || taken >= CensorMaxBytes) return -1;
            const long long left = CensorMaxBytes - taken;
            len = HostFileRead(file.handle, buf, left < static_cast<long long>(sizeof buf) ? size_t(left) : sizeof buf);
            pos = 0;
            if (len > 0) taken += len;
            if (len <= 0) {
                len = 0;
                end = true;
                return -1;
            }
        }
        return uint8_t(buf[pos++]);
    }

    // Fills piece (PieceChars + 1 bytes); the bytes it took, 0 when the file
    // had no more.
    int Read(char* piece) {
        int n = 0;
        while (n < PieceChars) {
            int c = Next();
            if (c < 0) break;
            piece[n++] = char(c);
            if (c == '\n') break;
        }
        piece[n] = '\0';
        return n;
    }
};

void LoadWords(WordList& list) {
    char path[HostSystemPathSize + 16];
    FormatToField(path, sizeof path, "%sQAXLINE.CEN", HostSystemPath());
    HostFile file(path, HostOpenRead);
    if (!file.IsOpen()) {
        if (file.error != HostErrNotFound) {
            char msg[160];
            FormatToField(msg, sizeof msg, "QAXLine : Can't read QAXLINE.CEN (%s), no word is censored",
                          HostFileErrorText(file.error));
            HostLog(HostLogError, msg);
        }
        return;
    }
    if (HostFileSize(file.handle) > CensorMaxBytes) {
        static_assert(CensorMaxBytes == 1 << 20, "the message says 1 MiB");
        char msg[160];
        FormatToField(msg, sizeof msg, "QAXLine : QAXLINE.CEN is %lld bytes, more than the 1 MiB a word list may have: "
                      "only its first 1 MiB is read", HostFileSize(file.handle));
        HostLog(HostLogError, msg);
    }
    // Pieces after the 50th word are ignored, so there is no need to read on.
    ForEachCensorPiece(file, [&list](const char* piece, size_t) {
        if (CensorWord(piece, list.words[list.count])) ++list.count;
        return list.count < MaxWords;
    });
}

// Position of the first occurrence of word (lower case) in line at or after
// from, comparing the line as if lowered (only A to Z); -1 when none.
long Find(const char* line, size_t lineLength, size_t from, const char* word, size_t wordLength) {
    if (wordLength > lineLength) return -1;
    for (size_t p = from; p + wordLength <= lineLength; ++p) {
        size_t k = 0;
        while (k < wordLength && Lower(line[p + k]) == word[k]) ++k;
        if (k == wordLength) return long(p);
    }
    return -1;
}

void ApplyMode(int mode, char* line, size_t lineLength, size_t p, const char* word, size_t wordLength) {
    const char strip = gSettings.StripChar;
    const bool wordHasVowel = CountVowels(word) > 0;
    switch (mode) {
    case 1:
        for (size_t k = 0; k < wordLength; ++k) line[p + k] = strip;
        break;
    case 2:
        for (size_t k = 0; k < wordLength; ++k)
            if (!wordHasVowel || IsVowel(line[p + k])) line[p + k] = strip;
        break;
    case 3:
        for (size_t k = 0; k < wordLength; ++k) {
            char c = word[wordLength - 1 - k];
            bool lower = line[p + k] >= 'a' && line[p + k] <= 'z';
            line[p + k] = lower ? Upper(c) : c;
        }
        break;
    case 4:
        for (size_t i = 0; i < lineLength; ++i) line[i] = strip;
        break;
    case 5:
        for (size_t i = 0; i < lineLength; ++i)
            if (IsVowel(line[i])) line[i] = strip;
        if (!wordHasVowel)
            for (size_t k = 0; k < wordLength; ++k) line[p + k] = strip;
        break;
    default:
        break;   // an unknown mode leaves the line as it is
    }
}

}  // namespace

void WalkCensorPieces(const HostFile& file, CensorPieceFn fn, void* context) {
    PieceReader reader(file);
    char piece[PieceChars + 1];
    int n;
    while ((n = reader.Read(piece)) > 0)
        if (!fn(context, piece, size_t(n))) return;
}

bool CensorWord(const char* piece, char* word) {
    char cut[PieceChars + 1];
    CopyToField(cut, sizeof cut, piece);
    CutAtLineEnd(cut);
    if (cut[0] == '\0') return false;   // also a piece that starts with a NUL byte
    size_t i = 0;
    for (; cut[i] != '\0'; ++i) word[i] = Lower(cut[i]);
    word[i] = '\0';
    return true;
}

int16_t CountVowels(const char* text) {
    int16_t n = 0;
    for (; *text; ++text)
        if (IsVowel(*text)) ++n;
    return n;
}

void CutAtLineEnd(char* text) {
    for (; *text; ++text)
        if (*text == '\r' || *text == '\n') {
            *text = '\0';
            return;
        }
}

void CensorLine(char* line, TextAttr* attr) {
    (void)attr;   // replaced characters keep the colour of what stood there
    int mode = gSettings.CensorMode;
    if (mode == 9) mode = HostRandom() % 5 + 1;
    else if (mode == 8) mode = HostRandom() % 3 + 1;

    WordList list;
    LoadWords(list);

    for (int w = 0; w < list.count; ++w) {
        const char* word = list.words[w];
        const size_t wordLength = std::strlen(word);
        // Each search starts from the line's beginning, since a censoring can
        // spell the word again before or across the occurrence it changed
        // (a reversal, a StripChar that is one of the word's letters). Only
        // where the censoring left the word standing where it was (a
        // palindrome reversed, a StripChar that spells the word, an unknown
        // mode) would that repeat forever: from there on the search goes on
        // behind it. Every other censoring brings the line nearer its end (more
        // StripChars, or a reversal that moves it one way in sort order).
        size_t from = 0;
        for (;;) {
            size_t lineLength = std::strlen(line);
            if (from > lineLength) break;
            long found = Find(line, lineLength, from, word, wordLength);
            if (found < 0) break;
            size_t p = size_t(found);
            ApplyMode(mode, line, lineLength, p, word, wordLength);
            // A NUL StripChar ends the line early: clear what was behind it,
            // so the text holds no stale characters after its end.
            size_t newLength = std::strlen(line);
            if (newLength < lineLength) std::memset(line + newLength, 0, lineLength - newLength);

            char text[64];
            FormatToField(text, sizeof text, "QAXLine : Censoring word '%s'", word);
            HostLog(0, text);
            if (Find(line, newLength, p, word, wordLength) == found) from = p + wordLength;
        }
    }
}
