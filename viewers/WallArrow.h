// The arrow that points at one line of the wall on screen, for the writers
// list and the sysop's line chooser.
#pragma once

#include "host/Host.h"

// ENTER and ESC end the arrow's walk.
bool IsArrowLeaveKey(KeyCode key);

// Moves the ArrowString arrow over the wall's lines from line start: Up or
// '8' one line up, Down or '2' one down, both wrapping, until ENTER or ESC.
// shown(index), when given, runs each time the arrow has been put on a line.
// The arrow is taken away at the end. Returns the line it was on last and
// sets *leaveKey to the ENTER or ESC that ended it. Needs at least one line.
int MoveArrowOverWall(int start, void (*shown)(int index), KeyCode* leaveKey);

// Takes an arrow of visible width w away from wall line index: restores the
// columns it covered (unmasked).
void RestoreUnderArrow(int index, int w);
