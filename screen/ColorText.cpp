// Texts with @X colour codes: each code becomes one colour call, every other
// character goes out on its own.
#include "screen/ColorText.h"

#include <cstring>

#include "config/Settings.h"

namespace {

// The value of one digit of a code. Any character is taken, hexadecimal or
// not, so a lower-case second digit spills into the background.
int CodeDigit(char c) {
    int v = uint8_t(c);
    return (c >= '0' && c <= '9') ? v - 48 : v - 55;
}

}  // namespace

TextAttr AttrFromCode(char hi, char lo) { return TextAttr((16 * CodeDigit(hi) + CodeDigit(lo)) & 0xFF); }

// Writes the text; the colour of its last code stays in force afterwards.
// A code cut short by the end of the text sets nothing, and a lone "@" at the
// end writes nothing (the NUL after it never goes to the caller).
void PrintColorCoded(const char* text) {
    if (!text) return;
    size_t n = std::strlen(text);
    size_t i = 0;
    while (i < n) {
        if (text[i] == '@' && i + 1 < n && text[i + 1] == 'X') {
            if (i + 3 < n) HostSetColor(AttrFromCode(text[i + 2], text[i + 3]));
            i += 4;
        } else if (text[i] == '@') {
            if (i + 1 < n) HostPutChar(uint8_t(text[i + 1]));
            i += 2;
        } else {
            HostPutChar(uint8_t(text[i]));
            i += 1;
        }
    }
}

void PrintColorCodedLine(const char* text) {
    PrintColorCoded(text);
    HostPutChar(13);
    HostPutChar(10);
}

// The number of characters PrintColorCoded writes for the text.
int16_t VisibleLength(const char* text) {
    if (!text) return 0;
    size_t n = std::strlen(text);
    size_t i = 0;
    int count = 0;
    while (i < n) {
        if (text[i] == '@' && i + 1 < n && text[i + 1] == 'X') {
            i += 4;
        } else if (text[i] == '@') {
            if (i + 1 < n) ++count;
            i += 2;
        } else {
            ++count;
            i += 1;
        }
    }
    return int16_t(count > INT16_MAX ? INT16_MAX : count);
}

// Writes EnterPrompt, centred on the row unless centre is 0, and has the host
// wait for Enter.
void ShowEnterPrompt(int16_t row, uint8_t centre) {
    if (centre != 0) {
        int w = VisibleLength(gSettings.EnterPrompt);
        HostGotoXY(41 - w / 2, row);
    }
    PrintColorCoded(gSettings.EnterPrompt);
    HostPrintf("\t");
}
