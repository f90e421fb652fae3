// What a character typed or given in UTF-8 becomes in CP437, one character
// for each the caller sees: its own CP437 character, else the nearest one
// where that is plain (an accented letter its bare letter, a typographic
// quote or dash its ASCII form, ...), else '?'.
#pragma once

#include <cstdint>

// For a character that takes no place of its own on the screen (a
// combining accent, a zero-width or direction mark, a variation selector)
// or is a control: nothing is kept of it.
constexpr int TranslitNothing = -1;

// The printable CP437 byte (0x20-0xFF, not 0x7F) that stands for Unicode
// character u, or TranslitNothing.
int TranslitToCp437(uint32_t u);

// The nearest other character for u, as TranslitToCp437 gives it for one
// CP437 lacks, even where CP437 has u: for a terminal that can't be sent
// u's own byte. An accented Latin letter gives its bare ASCII letter.
int TranslitNearest(uint32_t u);
