// Colours to and from pipe codes.
#include "net/Pipe.h"

#include <cstdio>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void AddCode(std::string* out, int code) {
    char buf[4];
    snprintf(buf, sizeof buf, "|%02d", code);
    *out += buf;
}

}  // namespace

std::string AttrsToPipes(const char* text, const TextAttr* attr, size_t n) {
    std::string out;
    int fg = PipeStartAttr & 0x0F, bg = (PipeStartAttr >> 4) & 0x07;
    for (size_t i = 0; i < n; i++) {
        const int wantFg = attr[i] & 0x0F, wantBg = (attr[i] >> 4) & 0x07;
        if (wantBg != bg) {
            AddCode(&out, 16 + wantBg);
            bg = wantBg;
        }
        if (wantFg != fg && text[i] != ' ') {
            AddCode(&out, wantFg);
            fg = wantFg;
        }
        out += text[i];
        // A | before two digits would read as a code: a code that changes
        // nothing between them keeps it a character.
        if (text[i] == '|' && i + 2 < n && IsDigit(text[i + 1]) && IsDigit(text[i + 2])) AddCode(&out, fg);
    }
    return out;
}

int PipesToAttrs(const char* in, size_t size, char* text, TextAttr* attr, int maxChars) {
    int n = 0;
    int fg = PipeStartAttr & 0x0F, bg = (PipeStartAttr >> 4) & 0x07;
    for (size_t i = 0; i < size && n < maxChars; i++) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == '|' && i + 2 < size && IsDigit(in[i + 1]) && IsDigit(in[i + 2])) {
            const int code = (in[i + 1] - '0') * 10 + (in[i + 2] - '0');
            if (code < 16)
                fg = code;
            else if (code < 24)
                bg = code - 16;
            i += 2;
            continue;
        }
        if (c < 32 || c == 127) continue;
        text[n] = char(c);
        attr[n] = TextAttr(bg << 4 | fg);
        n++;
    }
    text[n] = 0;
    return n;
}
