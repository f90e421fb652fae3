// Macro codes in wall lines, expanded for the caller who reads them.
#pragma once

#include "host/Host.h"

// Display buffers hold at most MaxChar (an 8-bit setting) characters and a NUL.
constexpr int DisplayBufferSize = 256;

// Expands srcText/srcAttr into dstText/dstAttr (DisplayBufferSize each), cut
// to MaxChar characters.
void ExpandMacros(const char* srcText, const TextAttr* srcAttr, char* dstText, TextAttr* dstAttr);
