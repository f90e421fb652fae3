// Code page 437 on the way to a terminal: its Unicode characters, and the
// printable stand-ins for the bytes that would otherwise act as controls.
#pragma once

#include <cstddef>
#include <cstdint>

// The Unicode character of a CP437 byte (0x00 gives 0).
uint16_t Cp437ToUnicode(uint8_t c);

// Writes the UTF-8 form of the character a CP437 byte shows (1 to 3 bytes,
// NUL as a blank) and returns its length.
size_t Cp437ToUtf8(uint8_t c, char* out);

// The byte a CP437 terminal is sent to show c: c itself when it is printable,
// a close printable character for bytes below 0x20 and for 0x7F.
uint8_t Cp437Printable(uint8_t c);

// The CP437 byte showing Unicode character u, or -1 when CP437 has none.
int UnicodeToCp437(uint32_t u);
