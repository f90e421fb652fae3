// The sysop's Xtra menu on the menu row, under the wall.
#include "sysop/Xtra.h"

#include <cstring>

#include "config/Settings.h"
#include "editor/Editor.h"
#include "screen/ColorText.h"
#include "screen/MenuRow.h"
#include "input/Keys.h"
#include "store/Wall.h"
#include "viewers/WallArrow.h"
#include "viewers/WallView.h"
#include "viewers/Writers.h"

namespace {

constexpr int kTextMax = int(sizeof(OnelinerRecord::text)) - 1;   // 79
constexpr int kReasonSize = 84;
constexpr int kCombinedSize = 250;

// The editor's new line in place of the old one; a line it drops leaves
// the text empty, and the wall is shown again at once.
void Replace(OnelinerRecord& line) {
    if (EditLine(line.text, line.attr, PostKindReplace) == LineDropped) ShowWall(0);
}

// The marker and the reason in the reason's colour.
void Delete(OnelinerRecord& line) {
    const Settings& s = gSettings;
    int markerLength = VisibleLength(s.DeletedString);
    int room = int(s.MaxChar) - markerLength - 3;   // " (" and ")" frame the reason
    if (room > kReasonSize - 1) room = kReasonSize - 1;

    char combined[kCombinedSize];
    if (room > 0) {
        ClearMenuRow(15);
        PrintColorCoded("Reason : @X0E");
        char reason[kReasonSize] = {};
        HostInputLine(reason, room, 0);
        reason[kReasonSize - 1] = '\0';
        if (reason[0] == '\0') CopyToField(reason, sizeof reason, "no reason given");
        FormatToField(combined, sizeof combined, "%s (%s)", s.DeletedString, reason);
    } else {
        // No column is left for a reason: the marker stands alone.
        CopyToField(combined, sizeof combined, s.DeletedString);
    }
    ColorCodesToArrays(combined, line.text, line.attr);
    int end = int(s.MaxChar) < int(sizeof line.attr) ? int(s.MaxChar) : int(sizeof line.attr);
    for (int i = markerLength; i < end; ++i) line.attr[i] = s.DeletedReasonColor;
}

// What the sysop types becomes the writer.
void NewWriter(OnelinerRecord& line) {
    ClearMenuRow(7);
    char current[sizeof line.writer + 1];
    PrintableField(current, line.writer, sizeof line.writer);
    HostPrintf("Current : \x07%-26.26s", current);
    HostSetColor(7);
    HostPrintf("   New : \x03");
    // The field keeps 25 characters and its terminator.
    HostInputLine(line.writer, int(sizeof line.writer) - 1, 0);
    line.writer[sizeof line.writer - 1] = '\0';
}

// One action on the line the sysop chooses: nothing when he aborts, else
// the change, flagged and written to the wall file at once, and the wall
// shown again when its text changed or the save brought other nodes' lines.
// The change is made on a copy, so that a run ended in the middle of it (the
// editor and the input write as he types) saves the line as it was.
void ChangeChosenLine(void (*change)(OnelinerRecord& line), bool redraw) {
    int index = SelectLine();
    if (index == SelectAborted) return;
    OnelinerRecord line = Wall[index];
    change(line);
    ChangeLine(index, line);
    OnelinerRecord shown[WallCapacity];
    std::memcpy(shown, Wall, sizeof shown);
    const SaveResult saved = CommitWall();
    if (redraw || std::memcmp(shown, Wall, sizeof shown) != 0) ShowWall(0);
    if (saved == SaveFailed) {
        ClearMenuRow(7);
        PrintColorCoded(ChangeNotSavedText);
        ShowEnterPrompt(MenuRow, 0);
    }
}

}  // namespace

void XtraMenu() {
    for (;;) {
        ClearMenuRow(15);
        PrintColorCoded(" Xtra Menu   @X0BR @X03Replace line   @X0BD @X03Delete line   @X0BW @X03Change Writer   @X0BENTER @X03Done");
        KeyCode key = ReadKey();
        if (key == 'R' || key == 'r') {
            ChangeChosenLine(Replace, true);
        } else if (key == 'D' || key == 'd') {
            ChangeChosenLine(Delete, true);
        } else if (key == 'W' || key == 'w') {
            ChangeChosenLine(NewWriter, false);
        } else if (key == KeyEnter || key == KeyEsc) {
            break;
        }
    }
}

int SelectLine() {
    if (WallLines() == 0) return SelectAborted;   // an empty wall has no line to choose
    ClearMenuRow(15);
    PrintColorCoded(" Select a line      @X0BCursor keys @X03Move   @X0BENTER @X03Select   @X0BESC @X03Abort");
    KeyCode leaveKey = KeyEsc;
    int selected = MoveArrowOverWall(0, nullptr, &leaveKey);
    return leaveKey == KeyEnter ? selected : SelectAborted;
}

// Stores what PrintColorCoded would write, each character with the colour
// in force; the record keeps at most 79 characters and its NUL.
void ColorCodesToArrays(const char* source, char* textOut, TextAttr* attrOut) {
    TextAttr current = 7;
    int out = 0;
    WalkColorCoded(
        source, [&current](TextAttr a) { current = a; },
        [&](char c) {
            if (out >= kTextMax) return;
            textOut[out] = c;
            attrOut[out] = current;
            ++out;
        });
    textOut[out] = '\0';
}
