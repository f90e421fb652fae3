// Texts with @X colour codes: each code becomes one colour call, every other
// character goes out on its own.
#include "screen/ColorText.h"

#include <climits>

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
    WalkColorCoded(text, [](TextAttr a) { HostSetColor(a); }, [](char c) { HostPutChar(uint8_t(c)); });
}

void PrintField(const char* field, size_t size) {
    char text[256];
    CopyBounded(text, sizeof text, field, size);
    PrintColorCoded(text);
}

void PrintColorCodedLine(const char* text) {
    PrintColorCoded(text);
    HostPutChar(13);
    HostPutChar(10);
}

// The number of characters PrintColorCoded writes for the text.
int16_t VisibleLength(const char* text) {
    int count = 0;
    WalkColorCoded(text, [](TextAttr) {}, [&count](char) {
        if (count < INT16_MAX) ++count;
    });
    return int16_t(count);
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
