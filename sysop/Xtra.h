// The sysop's Xtra menu: replace, delete with a reason, change the writer.
#pragma once

#include "host/Host.h"
#include "store/Wall.h"

constexpr int SelectAborted = 999;

// Told to the sysop when his change could not go into the wall file.
constexpr const char* ChangeNotSavedText = "@X0CThe change could not be saved on the wall.@X07 ";
// Told to him when lines another node saved meanwhile pushed the line he
// changed off the wall: his change is dropped.
constexpr const char* LineLeftWallText = "@X0CThat line was pushed off the wall, nothing changed.@X07 ";

// Until the sysop is done; the wall on screen and the row are left for the
// caller to draw again.
void XtraMenu();
int SelectLine();
void ColorCodesToArrays(const char* source, char* textOut, TextAttr* attrOut);

// The records the menu's actions store, built by the menu and the shell's
// commands alike.

// The three changes of a line.
enum LineChangeKind : uint8_t { DeleteLine, ReplaceLine, ChangeWriter };
// Logs a saved change of line `number` (from 1, the top) made from `where`
// ("the shell", "the Xtra menu by NAME"): a delete with the reason given
// (none: none said), a new writer with his name (cut to the field).
void LogLineChange(LineChangeKind kind, int number, const char* value, const char* where);

// The most characters of a reason for a delete: what MaxChar leaves beside
// DeletedString and the brackets; 0 or less when it leaves none.
int DeleteReasonRoom();
// The deleted marker and the reason (cut to its room; "no reason given"
// when empty), the reason part all in DeletedReasonColor, in place of the
// line's text. The writer and the date stay.
void MarkDeleted(OnelinerRecord& line, const char* reason);
// name (at most 25 characters) as the line's writer.
void SetWriter(OnelinerRecord& line, const char* name);

enum ReplaceResult : uint8_t {
    Replaced,
    ReplaceTooShort,   // no text, or fewer characters than MinChar: the editor takes no such line
    ReplaceCensored,   // the censor left nothing of it
};
// A text with @X colour codes in place of the line's text, as the editor
// takes the line from a sysop who types it in those colours: cut to MaxChar
// (and 79) characters, censored and converted as the editor does (converted
// only when AltCharSet says always). The line is unchanged unless Replaced.
ReplaceResult ReplaceText(OnelinerRecord& line, const char* coded);
