// The bytes of the terminal's language that the output and its update both
// write: colours as the shortest SGR, cursor moves as the shortest of
// absolute and relative ones, a CP437 character as the bytes of the
// caller's character set. Pure functions of their arguments.
#pragma once

#include <cstddef>
#include <string>

#include "host/terminal/TermOutput.h"

// The shortest SGR sequence taking a terminal in colour from (fromKnown
// false: anything) to colour to. Intensity and blink can only be turned off
// by a reset (SGR 0), which older terminals need.
std::string SgrFor(bool fromKnown, TextAttr from, TextAttr to);
// Its length, from a known colour.
size_t SgrLength(TextAttr from, TextAttr to);

// The shortest bytes that take the terminal's cursor from have to (col, row);
// without controls only CR and escape sequences (for a screen file, where a
// line feed starts a line and a backspace is a glyph).
std::string MoveBytes(const TermCursor& have, int col, int row, bool controls = true);

// The bytes that show CP437 character c in charset; never a control byte
// (C1 included where the terminal may take one).
void AppendGlyph(std::string* buf, TermCharset charset, uint8_t c);

// The ANSI colour index 0-7 of a PC colour 0-7.
int AnsiColor(int pcColor);
