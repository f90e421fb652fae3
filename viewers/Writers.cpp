// The writers list: an arrow on one line of the wall on screen, and that
// line's date, time and writer on the bottom row.
#include "viewers/Writers.h"

#include <cstring>

#include "config/Settings.h"
#include "host/Host.h"
#include "host/HostData.h"
#include "screen/ColorText.h"
#include "screen/MenuRow.h"
#include "input/Keys.h"
#include "store/Wall.h"
#include "viewers/WallArrow.h"

namespace {

// The writer padded with blanks to exactly 25 columns, so that nothing of a
// longer previous name remains.
void PrintWriterField(const char* writer) {
    char field[sizeof(OnelinerRecord::writer)];
    PrintableField(field, writer, sizeof field - 1);
    HostPrintf("%-25.25s", field);
}

// Date, time and writer of the line under the arrow, over WriterLine.
void DrawFields(int index) {
    const OnelinerRecord& rec = Wall[index];
    GotoMenuRow(36);
    HostSetColor(gSettings.WriterDateColor);
    PrintDate(rec.day, rec.month, rec.year);

    GotoMenuRow(46);
    HostSetColor(gSettings.WriterTimeColor);
    HostPrintf("%02d:%02d", rec.hour, rec.minute);

    GotoMenuRow(55);
    HostSetColor(gSettings.WriterNameColor);
    PrintWriterField(rec.writer);
}

}  // namespace

void PrintDate(uint8_t day, uint8_t month, uint8_t year) {
    if (HostConfigDateOrder() != 0) HostPrintf("%02d.%02d.%02d", day, month, year);
    else HostPrintf("%02d.%02d.%02d", month, day, year);
}

void PrintableField(char* out, const char* field, size_t width) {
    size_t n = strnlen(field, width);
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = uint8_t(field[i]);
        out[i] = (c < 0x20 || c == 0x7F) ? '?' : char(c);
    }
    out[n] = '\0';
}

void ShowWriters() {
    HostLog(0, "QAXLine : User viewed writers");

    char writerLine[sizeof gSettings.WriterLine];
    CopyToField(writerLine, sizeof writerLine, gSettings.WriterLine);
    ClearMenuRow(15);
    PrintColorCoded(writerLine);

    // An empty wall has no line to point at: the labels alone, until the
    // caller leaves.
    if (WallLines() <= 0) {
        while (!IsArrowLeaveKey(ReadKey())) {
        }
        return;
    }
    KeyCode leaveKey = KeyEnter;
    MoveArrowOverWall(WallLines() - 1, DrawFields, &leaveKey);
}
