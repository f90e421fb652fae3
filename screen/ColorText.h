// Texts with @X colour codes, written to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/Host.h"

// The TextAttr of the code "@X" hi lo.
TextAttr AttrFromCode(char hi, char lo);

// Walks a text with @X codes the way PrintColorCoded writes it: onCodeAt(i,
// whole) for each code, "@X" at text[i] (whole: both its digits are there;
// a code cut short by the end of the text sets nothing), onChar(c) for each
// character that is written. A lone "@" at the end gives nothing; nothing
// after the text's NUL is read.
template <typename OnCodeAt, typename OnChar>
void WalkColorCodes(const char* text, OnCodeAt onCodeAt, OnChar onChar) {
    if (!text) return;
    size_t n = 0;
    while (text[n] != '\0') ++n;
    size_t i = 0;
    while (i < n) {
        if (text[i] == '@' && i + 1 < n && text[i + 1] == 'X') {
            onCodeAt(i, i + 3 < n);
            i += 4;
        } else if (text[i] == '@') {
            if (i + 1 < n) onChar(text[i + 1]);
            i += 2;
        } else {
            onChar(text[i]);
            i += 1;
        }
    }
}

// The same walk with onCode(attr) for each whole code.
template <typename OnCode, typename OnChar>
void WalkColorCoded(const char* text, OnCode onCode, OnChar onChar) {
    WalkColorCodes(
        text,
        [&](size_t at, bool whole) {
            if (whole) onCode(AttrFromCode(text[at + 2], text[at + 3]));
        },
        onChar);
}

void PrintColorCoded(const char* text);
// PrintColorCoded of a text field of size bytes, never reading past it:
// settings texts and stored fields may lack their terminator.
void PrintField(const char* field, size_t size);
template <size_t N>
void PrintField(const char (&field)[N]) {
    PrintField(field, N);
}
void PrintColorCodedLine(const char* text);
int16_t VisibleLength(const char* text);
void ShowEnterPrompt(int16_t row, uint8_t centre);
