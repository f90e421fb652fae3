// The line editor's Fade mode: each word through the four colours of one of
// the palettes, chosen by the cursor keys.
#include "config/Settings.h"
#include "editor/EditState.h"
#include "screen/ColorText.h"

namespace {

void EraseSchemeMarker(const EditState& s) { EraseAt(9 * s.fadeScheme + 8, 18); }

}  // namespace

void DrawFadeHelp(const EditState& s) {
    HostGotoXY(16, 12);
    PrintColorCoded("@X0FTAB @X07: Switch between  @X0B" "FreeColor@X07  and @X01\xDE@X1E" "Fade@X01\xDD @X07mode");
    HostGotoXY(1, 14);
    PrintColorCodedLine("@X0F                    C@X07ursor @X0FLeft@X07/@X0FRight @X07: change fade scheme");
    HostClearToEol();
    HostGotoXY(1, 17);
    HostClearToEol();
    for (int i = 0; i < FadeSchemes; ++i) {
        const uint8_t* fade = gSettings.FadeColor[i];
        HostGotoXY(6 + 9 * i, 17);
        HostSetColor(fade[0]);
        HostPutChar('S');
        HostSetColor(fade[1]);
        HostPutChar('a');
        HostSetColor(fade[2]);
        HostPutChar('m');
        HostSetColor(fade[3]);
        HostPrintf("ple");
    }
    HostSetColor(15);
    HostGotoXY(1, 18);
    HostClearToEol();
    HostGotoXY(5 * s.background + 2, 19);
    HostPrintf("  ");
}

TextAttr FadeAttr(const EditState& s) {
    int step = s.letterCount < 3 ? s.letterCount : 3;
    return gSettings.FadeColor[s.fadeScheme][step];
}

void DrawFadeMarkers(const EditState& s) {
    HostGotoXY(9 * s.fadeScheme + 8, 18);
    HostSetColor(15);
    HostPutChar(Triangle);
    HostPutChar(Triangle);
}

void FadeKey(EditState& s, KeyCode key) {
    if (key == KeyRight) {
        EraseSchemeMarker(s);
        s.fadeScheme = s.fadeScheme == FadeSchemes - 1 ? 0 : s.fadeScheme + 1;
        s.markersDirty = true;
    } else if (key == KeyLeft) {
        EraseSchemeMarker(s);
        s.fadeScheme = s.fadeScheme == 0 ? FadeSchemes - 1 : s.fadeScheme - 1;
        s.markersDirty = true;
    }
}
