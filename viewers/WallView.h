// The wall display over QLMAIN, and the placement of wall lines.
#pragma once

#include <cstdint>

#include "host/Host.h"
#include "viewers/Macros.h"

// The viewers' run state: the line being drawn and the colour last set.
struct ViewersState {
    // The expanded text and attributes of the line being drawn.
    char text[DisplayBufferSize];
    TextAttr attr[DisplayBufferSize];
    TextAttr color = 0x07;
};
extern ViewersState gViewers;
// The state of the start of a run.
void ResetViewers();

void ShowWall(uint8_t mode);
// The colour the last ShowWall left current: what a text drawn after it
// starts in.
TextAttr ShowWallEndColor();
void DrawColorLine(const char* text, const TextAttr* attr);
int16_t CountDigits(const char* text);
// Whether the display shows the digits of an expanded line as StripChar:
// StripDigits is on and the line has more than MaxDigits of them.
bool DigitsMasked(const char* text);

// Line index of the wall as the display shows it, for a look at the wall
// outside a session: its macros expanded for the reader the host has, cut
// to MaxChar, its digits masked when DigitsMasked says so. text and attr
// hold DisplayBufferSize each; returns the length (a NUL StripChar stays
// inside it, as the blank the display shows).
int ShownLine(int index, char* text, TextAttr* attr);

// Column of the first character of an expanded line of the given length.
int LineColumn(int length);
