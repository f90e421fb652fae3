// Small text helpers of the main flow: settings texts and the caller's record
// are fixed fields that may lack their terminator, so every use is bounded.
#pragma once

#include <cstddef>

// PrintColorCoded of a text field of size bytes, never reading past it.
void PrintField(const char* field, size_t size);
template <size_t N>
void PrintField(const char (&field)[N]) {
    PrintField(field, N);
}

