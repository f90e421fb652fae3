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

// Copies at most srcSize bytes of src (up to its NUL) into a field of
// dstSize bytes, cut to dstSize - 1 characters, always terminated.
void CopyBounded(char* dst, size_t dstSize, const char* src, size_t srcSize);
