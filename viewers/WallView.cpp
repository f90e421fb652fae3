// The wall display: QLMAIN, then the lines of the wall over it, plainly or
// in one of the animated ways.
#include "viewers/WallView.h"

#include <cstring>

#include "config/Settings.h"
#include "viewers/Macros.h"
#include "store/Wall.h"

ViewersState gViewers{};

void ResetViewers() { gViewers = ViewersState{}; }

namespace {

void Expand(int index) { ExpandMacros(Wall[index].text, Wall[index].attr, gViewers.text, gViewers.attr); }

void GotoLine(int index) { HostGotoXY(LineColumn(int(std::strlen(gViewers.text))), gSettings.StartY + index); }

// Expands and draws line i in its own colours.
void DrawLine(int index) {
    Expand(index);
    GotoLine(index);
    DrawColorLine(gViewers.text, gViewers.attr);
}

// The expanded text in one colour, unmasked. Bytes the host would take as
// controls in formatted text go out as characters, as the final draw writes
// them, so a stored line can't clear the screen or stop for Enter.
void WriteSweepText(const char* text) {
    const char* p = text;
    while (*p && uint8_t(*p) >= 32) ++p;
    if (*p == '\0') {
        HostPrintf("%s", text);
        return;
    }
    p = text;
    while (*p) {
        const char* run = p;
        while (*p && uint8_t(*p) >= 32) ++p;
        if (p > run) HostPrintf("%.*s", int(p - run), run);
        while (*p && uint8_t(*p) < 32) HostPutChar(uint8_t(*p++));
    }
}

// Three sweep passes in 8, 7 and 15, each with its wait, then the line itself.
void SweepLine(int index) {
    static const TextAttr kSweep[3] = {8, 7, 15};
    Expand(index);
    for (TextAttr c : kSweep) {
        GotoLine(index);
        HostSetColor(c);
        gViewers.color = c;
        WriteSweepText(gViewers.text);
        HostSleepMs(gSettings.LDelay);
    }
    GotoLine(index);
    DrawColorLine(gViewers.text, gViewers.attr);
}

}  // namespace

int LineColumn(int length) { return gSettings.StartX + gSettings.MaxChar / 2 - length / 2; }

int16_t CountDigits(const char* text) {
    int n = 0;
    for (const char* p = text; *p; ++p)
        if (*p >= '0' && *p <= '9') ++n;
    return int16_t(n);
}

bool DigitsMasked(const char* text) { return gSettings.StripDigits != 0 && CountDigits(text) > gSettings.MaxDigits; }

int ShownLine(int index, char* text, TextAttr* attr) {
    ExpandMacros(Wall[index].text, Wall[index].attr, text, attr);
    const int length = int(std::strlen(text));
    // A NUL StripChar stays in the text as the blank the display shows for it:
    // the length, not the text's end, tells where the line ends.
    if (DigitsMasked(text))
        for (int i = 0; i < length; ++i)
            if (text[i] >= '0' && text[i] <= '9') text[i] = gSettings.StripChar;
    return length;
}

// Each character in its own colour, the colour set only where it changes;
// with StripDigits, a line of more than MaxDigits digits shows StripChar for
// every digit.
void DrawColorLine(const char* text, const TextAttr* attr) {
    TextAttr current = 15;
    HostSetColor(current);
    bool mask = DigitsMasked(text);
    for (size_t p = 0; text[p] != '\0'; ++p) {
        if (attr[p] != current) {
            current = attr[p];
            HostSetColor(current);
        }
        char c = text[p];
        if (mask && c >= '0' && c <= '9') c = gSettings.StripChar;
        HostPutChar(uint8_t(c));
    }
    gViewers.color = current;
}

TextAttr ShowWallEndColor() { return gViewers.color; }

void ShowWall(uint8_t mode) {
    HostPrintf("\x07\x0C");
    gViewers.color = 0x07;
    HostShowScreen("QLMAIN", "");
    const int n = WallLines();
    const uint32_t delay = gSettings.LDelay;
    switch (mode) {
        case 0:
            for (int i = 0; i < n; ++i) DrawLine(i);
            break;
        case 1:
            for (int i = 0; i < n; ++i) SweepLine(i);
            break;
        case 2:
            for (int i = n - 1; i >= 0; --i) SweepLine(i);
            break;
        case 3:
            for (int i = 0; i < n / 2; ++i) {
                DrawLine(i);
                DrawLine(n - 1 - i);
                HostSleepMs(delay);
            }
            if (n % 2 == 1) DrawLine(n / 2);
            break;
        case 4:
            if (n == 0) break;
            for (int k = n / 2; k >= 0; --k) {
                DrawLine(k);
                if (k >= 1 && n - k != k) DrawLine(n - k);
                HostSleepMs(delay);
            }
            break;
        default:
            break;
    }
}
