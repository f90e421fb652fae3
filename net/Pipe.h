// Pipe colour codes, as other boards write a line's colours: |00-|15 the
// foreground, |16-|23 the background; a | not followed by two digits is
// itself. A reader starts in light grey on black.
#pragma once

#include <cstddef>
#include <string>

#include "host/Host.h"

constexpr TextAttr PipeStartAttr = 0x07;

// The n characters of text with their colours as the shortest run of codes
// (a blank's foreground is not seen and is not set; blink is dropped). A |
// of the text that a reader would take for a code is kept a plain character.
std::string AttrsToPipes(const char* text, const TextAttr* attr, size_t n);

// A line in pipe codes as characters and their attributes: at most maxChars
// of them into text (NUL-terminated) and attr. Codes |24-|99 are dropped,
// and so is every control byte (below 32, and 127). Returns how many
// characters there are.
int PipesToAttrs(const char* in, size_t size, char* text, TextAttr* attr, int maxChars);
