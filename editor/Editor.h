// The full-screen colour line editor.
#pragma once

#include <cstdint>

#include "host/Host.h"

// Post kinds: 0 name, 1 alias, 2 anonymous, 255 a sysop's replacement.
constexpr uint8_t PostKindReplace = 255;

enum EditResult : uint8_t {
    LineAccepted,
    LineDropped,   // text empty; the editor's screen is still up for the caller to replace
};
// Edits one line into text (80 bytes) and attr (80 TextAttr); text comes back
// empty when the line was dropped. Fills PendingStat when it accepts a line.
EditResult EditLine(char* text, TextAttr* attr, uint8_t kind);

// A line typed into the editor (line: 80 bytes, NUL after its end) finished
// as Enter finishes it: dated for the statistics (PendingStat), censored,
// converted to the alternate characters when convert, and copied to text
// (80 bytes). False when the censor left nothing of it.
bool FinishTypedLine(char* line, char* text, TextAttr* attr, uint8_t kind, bool convert);

// A line ended with Enter while the caller is asked whether to convert it,
// when the run ends from outside in that question: finished as if he had said
// no (PendingStat filled, censored, copied to the editor's text). True with
// its kind when there was such a line and the censor left some of it.
bool FinishInterruptedLine(uint8_t* kind);
// The editor's state of the start of a run: no such line (gEditor,
// editor/EditState.h).
void ResetEditor();
