// The arrow over the wall's lines: put on a line, moved by the cursor keys,
// and taken away again with the line's own characters put back under it.
#include "viewers/WallArrow.h"

#include <cstring>

#include "config/Settings.h"
#include "input/Keys.h"
#include "screen/ColorText.h"
#include "store/Wall.h"
#include "viewers/Macros.h"

bool IsArrowLeaveKey(KeyCode key) { return key == KeyEnter || key == KeyEsc; }

int MoveArrowOverWall(int start, void (*shown)(int index), KeyCode* leaveKey) {
    char arrow[sizeof gSettings.ArrowString];
    CopyToField(arrow, sizeof arrow, gSettings.ArrowString);
    const int w = VisibleLength(arrow);
    const int n = WallLines();

    int selected = start;
    bool redraw = true;
    bool done = false;
    while (!done) {
        if (redraw) {
            HostGotoXY(gSettings.StartX, gSettings.StartY + selected);
            PrintColorCoded(arrow);
            if (shown) shown(selected);
            redraw = false;
        }
        KeyCode key = ReadKey();
        int previous = selected;
        if (key == KeyUp || key == '8') {
            selected = selected == 0 ? n - 1 : selected - 1;
            redraw = true;
        } else if (key == KeyDown || key == '2') {
            selected = selected == n - 1 ? 0 : selected + 1;
            redraw = true;
        } else if (IsArrowLeaveKey(key)) {
            *leaveKey = key;
            done = redraw = true;
        }
        if (redraw) RestoreUnderArrow(previous, w);
    }
    return selected;
}

void RestoreUnderArrow(int index, int w) {
    if (index < 0 || index >= WallLines()) return;
    char text[DisplayBufferSize];
    TextAttr attr[DisplayBufferSize];
    ExpandMacros(Wall[index].text, Wall[index].attr, text, attr);
    int length = int(std::strlen(text));
    int s = gSettings.MaxChar / 2 - length / 2;
    if (s > w) s = w;
    if (s < 0) s = 0;
    HostSetColor(15);
    HostGotoXY(gSettings.StartX, gSettings.StartY + index);
    for (int k = 0; k < s; ++k) HostPutChar(' ');
    TextAttr current = 15;
    for (int off = s; off < w; ++off) {
        int k = off - s;
        if (k < length) {
            current = attr[k];
            HostSetColor(current);
            HostPutChar(uint8_t(text[k]));
        } else {
            if (current != 15) {
                current = 15;
                HostSetColor(current);
            }
            HostPutChar(' ');
        }
    }
}
