// The line editor's FreeColor mode: the foreground and the background of
// the next character chosen by the cursor keys.
#include "config/Settings.h"
#include "editor/EditState.h"
#include "screen/ColorText.h"

namespace {

void EraseForeground(const EditState& s) { EraseAt(5 * s.foreground + 2, 17); }
void EraseBackground(const EditState& s) { EraseAt(5 * s.background + 2, 19); }

}  // namespace

void DrawFreeColorHelp() {
    HostGotoXY(16, 12);
    PrintColorCoded("@X0FTAB @X07: Switch between @X01\xDE@X1E" "FreeColor@X01\xDD@X07 and  @X0B" "Fade  @X07mode");
    HostGotoXY(1, 14);
    PrintColorCodedLine("@X0F                    C@X07ursor @X0FLeft@X07/@X0FRight @X07: foreground color    ");
    PrintColorCodedLine("@X0F                       C@X07ursor @X0FUp@X07/@X0FDown @X07: background color");
    HostGotoXY(1, 17);
    HostClearToEol();
    HostGotoXY(1, 18);
    std::string row = "     ";
    for (int c = 1; c <= 15; ++c) {
        static const char hex[] = "0123456789ABCDEF";
        row += "@X0";
        row += hex[c];
        row += Repeat(Block, 4);
        if (c < 15) row += " ";
    }
    PrintColorCodedLine(row.c_str());
}

TextAttr FreeColorAttr(const EditState& s) { return TextAttr(s.background * 16 + s.foreground); }

void DrawFreeColorMarkers(EditState& s) {
    HostGotoXY(5 * s.foreground + 2, 17);
    HostPrintf("\x07" "FG");
    HostGotoXY(5 * s.background + 2, 19);
    HostPrintf("\x07" "BG");
    s.currentAttr = FreeColorAttr(s);
    HostSetColor(s.currentAttr);
    HostGotoXY(31, 20);
    HostPrintf(" Current attribute ");
}

void FreeColorKey(EditState& s, KeyCode key) {
    const bool noBlink = gSettings.NoBlink != 0;
    switch (key) {
    case KeyRight:
    case KeyCtrlF:
        EraseForeground(s);
        s.foreground = s.foreground == 15 ? 0 : s.foreground + 1;
        s.markersDirty = true;
        break;
    case KeyLeft:
        EraseForeground(s);
        s.foreground = s.foreground == 0 ? 15 : s.foreground - 1;
        s.markersDirty = true;
        break;
    case KeyUp:
        EraseBackground(s);
        if (noBlink) s.background = s.background >= 7 ? 0 : s.background + 1;
        else s.background = s.background == 15 ? 0 : s.background + 1;
        s.markersDirty = true;
        break;
    case KeyDown:
        EraseBackground(s);
        s.background = s.background == 0 ? (noBlink ? 7 : 15) : s.background - 1;
        s.markersDirty = true;
        break;
    case KeyCtrlB:
        EraseBackground(s);
        s.background = s.background == 15 ? 0 : s.background + 1;
        s.markersDirty = true;
        break;
    default:
        break;
    }
}
