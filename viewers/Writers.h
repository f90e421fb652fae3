// Who wrote each line of the wall, and when.
#pragma once

#include <cstddef>

#include "host/Host.h"

void ShowWriters();

// Moves the ArrowString arrow over the wall's lines from line start: Up or
// '8' one line up, Down or '2' one down, both wrapping, until ENTER or ESC.
// shown(index), when given, runs each time the arrow has been put on a line.
// The arrow is taken away at the end. Returns the line it was on last and
// sets *leaveKey to the ENTER or ESC that ended it. Needs at least one line.
int MoveArrowOverWall(int start, void (*shown)(int index), KeyCode* leaveKey);

// A writer's name from a stored field as it may be printed: at most width
// characters of a field that a damaged file may leave without its NUL, and
// control bytes (which the host would obey) as '?'. out holds width + 1.
void PrintableField(char* out, const char* field, size_t width);
