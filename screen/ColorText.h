// Texts with @X colour codes, written to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/Host.h"

// The TextAttr of the code "@X" hi lo.
TextAttr AttrFromCode(char hi, char lo);

// Walks a text with @X codes the way PrintColorCoded writes it: onCode(attr)
// for each whole code, onChar(c) for each character that is written. A code
// cut short by the end of the text, and a lone "@" at the end, give nothing;
// nothing after the text's NUL is read.
template <typename OnCode, typename OnChar>
void WalkColorCoded(const char* text, OnCode onCode, OnChar onChar) {
    if (!text) return;
    size_t n = 0;
    while (text[n] != '\0') ++n;
    size_t i = 0;
    while (i < n) {
        if (text[i] == '@' && i + 1 < n && text[i + 1] == 'X') {
            if (i + 3 < n) onCode(AttrFromCode(text[i + 2], text[i + 3]));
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
