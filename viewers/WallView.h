// The wall display over QLMAIN, and the placement of wall lines.
#pragma once

#include <cstdint>

#include "host/Host.h"

void ShowWall(uint8_t mode);
// The colour the last ShowWall left current: what a text drawn after it
// starts in.
TextAttr ShowWallEndColor();
void DrawColorLine(const char* text, const TextAttr* attr);
int16_t CountDigits(const char* text);

// Column of the first character of an expanded line of the given length.
int LineColumn(int length);
