// The sysop's Xtra menu on the menu row, under the wall.
#include "sysop/Xtra.h"

#include <cstring>

#include "config/Settings.h"
#include "editor/Editor.h"
#include "host/HostData.h"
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

// What an action gives the log: the reason of a delete, the new writer.
struct Given {
    char value[kReasonSize] = {};
};

// The editor's new line in place of the old one; a line it drops leaves
// the text empty, and the wall is shown again at once.
void Replace(OnelinerRecord& line, Given& /*given*/) {
    if (EditLine(line.text, line.attr, PostKindReplace) == LineDropped) ShowWall(0);
}

// The reason asked for on the menu row, up to the room the marker leaves.
void Delete(OnelinerRecord& line, Given& given) {
    char* reason = given.value;
    const int room = DeleteReasonRoom();
    if (room > 0) {
        ClearMenuRow(15);
        PrintColorCoded("Reason : @X0E");
        HostInputLine(reason, room, 0);
        reason[kReasonSize - 1] = '\0';
    }
    MarkDeleted(line, reason);
}

// What the sysop types becomes the writer.
void NewWriter(OnelinerRecord& line, Given& given) {
    ClearMenuRow(7);
    char current[sizeof line.writer + 1];
    PrintableField(current, line.writer, sizeof line.writer);
    HostPrintf("Current : \x07%-26.26s", current);
    HostSetColor(7);
    HostPrintf("   New : \x03");
    char typed[sizeof line.writer] = {};
    HostInputLine(typed, int(sizeof line.writer) - 1, 0);
    typed[sizeof typed - 1] = '\0';
    SetWriter(line, typed);
    CopyToField(given.value, sizeof given.value, typed);
}

// A message on the menu row, until the sysop presses Enter.
void Tell(const char* text) {
    ClearMenuRow(7);
    PrintColorCoded(text);
    ShowEnterPrompt(MenuRow, 0);
}

// One action on the line the sysop chooses: nothing when he aborts, else
// the change, flagged and written to the wall file at once (and logged, as
// the shell's are), and the wall shown again when its text changed or the
// save brought other nodes' lines. The change is made on a copy, so that a
// run ended in the middle of it (the editor and the input write as he
// types) saves the line as it was.
void ChangeChosenLine(LineChangeKind kind, void (*change)(OnelinerRecord& line, Given& given), bool redraw) {
    int index = SelectLine();
    if (index == SelectAborted) return;
    OnelinerRecord line = Wall[index];
    Given given;
    change(line, given);
    ChangeLine(index, line);
    OnelinerRecord shown[WallCapacity];
    std::memcpy(shown, Wall, sizeof shown);
    const SaveResult saved = CommitWall();
    if (redraw || std::memcmp(shown, Wall, sizeof shown) != 0) ShowWall(0);
    if (saved == SaveFailed) {
        Tell(ChangeNotSavedText);
    } else if (ChangesDroppedBySave() > 0) {
        // The store logged it; the sysop sees the wall without his change.
        Tell(LineLeftWallText);
    } else if (saved != SaveNothing) {
        char name[HostUserNameSize + 1], where[HostUserNameSize + 32];
        CopyBounded(name, sizeof name, HostUserName(), HostUserNameSize);
        FormatToField(where, sizeof where, "the Xtra menu by %s", name);
        LogLineChange(kind, index + 1, given.value, where);
    }
}

}  // namespace

void LogLineChange(LineChangeKind kind, int number, const char* value, const char* where) {
    char msg[1024];
    if (kind == DeleteLine && value[0] != '\0')
        FormatToField(msg, sizeof msg, "QAXLine : Line %d deleted from %s (reason: %s)", number, where, value);
    else if (kind == DeleteLine)
        FormatToField(msg, sizeof msg, "QAXLine : Line %d deleted from %s", number, where);
    else if (kind == ReplaceLine)
        FormatToField(msg, sizeof msg, "QAXLine : Line %d replaced from %s", number, where);
    else
        FormatToField(msg, sizeof msg, "QAXLine : Writer of line %d changed from %s to %.*s", number, where,
                      int(sizeof(OnelinerRecord::writer) - 1), value);
    HostLog(HostLogInfo, msg);
}

int DeleteReasonRoom() {
    const int room = int(gSettings.MaxChar) - VisibleLength(gSettings.DeletedString) - 3;   // " (" and ")"
    return room > kReasonSize - 1 ? kReasonSize - 1 : room;
}

void MarkDeleted(OnelinerRecord& line, const char* reason) {
    const Settings& s = gSettings;
    const int markerLength = VisibleLength(s.DeletedString);
    const int room = DeleteReasonRoom();
    char combined[kCombinedSize];
    if (room > 0) {
        char given[kReasonSize] = {};
        CopyToField(given, size_t(room) + 1, reason);
        FormatToField(combined, sizeof combined, "%s (%s)", s.DeletedString,
                      given[0] == '\0' ? "no reason given" : given);
    } else {
        // No column is left for a reason: the marker stands alone.
        CopyToField(combined, sizeof combined, s.DeletedString);
    }
    ColorCodesToArrays(combined, line.text, line.attr);
    int end = int(s.MaxChar) < int(sizeof line.attr) ? int(s.MaxChar) : int(sizeof line.attr);
    for (int i = markerLength; i < end; ++i) line.attr[i] = s.DeletedReasonColor;
}

void SetWriter(OnelinerRecord& line, const char* name) {
    // As the input writes the field: the name and its NUL over the old
    // name, whose rest stays behind them; the last byte is always a NUL.
    const size_t n = strnlen(name, sizeof line.writer - 1);
    std::memcpy(line.writer, name, n);
    line.writer[n] = '\0';
    line.writer[sizeof line.writer - 1] = '\0';
}

ReplaceResult ReplaceText(OnelinerRecord& line, const char* coded) {
    char typed[sizeof line.text] = {};
    TextAttr attr[sizeof line.attr];
    ColorCodesToArrays(coded, typed, attr);
    const size_t most = size_t(gSettings.MaxChar < kTextMax ? gSettings.MaxChar : kTextMax);
    const size_t n = strnlen(typed, most);
    std::memset(typed + n, 0, sizeof typed - n);
    // The editor drops a line shorter than MinChar, and an empty one always.
    if (n == 0 || n < gSettings.MinChar) return ReplaceTooShort;
    OnelinerRecord replaced = line;
    std::memcpy(replaced.attr, attr, n);
    if (!FinishTypedLine(typed, replaced.text, replaced.attr, PostKindReplace, gSettings.AltCharSet == 1))
        return ReplaceCensored;
    line = replaced;
    return Replaced;
}

void XtraMenu() {
    for (;;) {
        ClearMenuRow(15);
        PrintColorCoded(" Xtra Menu   @X0BR @X03Replace line   @X0BD @X03Delete line   @X0BW @X03Change Writer   @X0BENTER @X03Done");
        KeyCode key = ReadKey();
        if (key == 'R' || key == 'r') {
            ChangeChosenLine(ReplaceLine, Replace, true);
        } else if (key == 'D' || key == 'd') {
            ChangeChosenLine(DeleteLine, Delete, true);
        } else if (key == 'W' || key == 'w') {
            ChangeChosenLine(ChangeWriter, NewWriter, false);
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
