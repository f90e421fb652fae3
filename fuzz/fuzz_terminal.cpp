// The terminal host's input and output paths on arbitrary bytes: key
// decoding in both character sets, the cursor probe's answer, screen files
// (on an unknown screen and through the screen model), and seam text.
// Whatever comes in, no control byte may go out but the host's own
// sequences, and no byte the caller typed is lost to the probe.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "host/terminal/TermCharset.h"
#include "host/terminal/TermKeys.h"
#include "host/terminal/TermOutput.h"
#include "host/terminal/TermScreen.h"

namespace {

void CheckOutput(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        uint8_t c = uint8_t(s[i]);
        if (c == 0x1B) {
            if (i + 1 >= s.size() || s[i + 1] != '[') std::abort();
            size_t j = i + 2;
            while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
            if (j >= s.size()) std::abort();
            i = j;
            continue;
        }
        if ((c < 0x20 && c != '\r' && c != '\n' && c != '\b') || c == 0x7F) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        TermCharsetSearch s;
        std::string send;
        TermCharsetStart(&s, false, 0);
        TermCharsetStep(&s, nullptr, 0, &send);   // the probe goes out
        TermCharsetInput(&s, data, size);
        if (TermCharsetStep(&s, nullptr, TerminalCharsetWaitMs, &send) != -1) std::abort();
        if (s.column < 0 || s.typed.size() > size || s.typed.size() > TermCharsetTypedMax) std::abort();
        // Without a report taken out, every byte is the caller's, in order,
        // up to the bound.
        const size_t kept = size < TermCharsetTypedMax ? size : TermCharsetTypedMax;
        if (s.column == 0 &&
            (s.typed != std::string(reinterpret_cast<const char*>(data), kept) || s.typedDropped != (size > kept)))
            std::abort();
    }
    for (bool utf8 : {false, true}) {
        KeyDecoder d;
        KeyDecoderReset(&d, utf8);
        std::deque<KeyCode> keys;
        for (size_t i = 0; i < size; ++i) {
            KeyFeed(&d, data[i], &keys);
            if (data[i] == 0xFF) KeyTimeout(&d, &keys);
        }
        KeyTimeout(&d, &keys);
        if (KeyIncomplete(&d)) std::abort();
        for (KeyCode k : keys)
            if (k == 0) std::abort();

        TermOut out;
        OutReset(&out, utf8 ? TermUtf8 : TermCp437);
        ScreenRender(&out, data, ScreenTextLength(data, size), false);
        OutText(&out, reinterpret_cast<const char*>(data), size);
        for (size_t i = 0; i + 2 < size; i += 3) {
            OutGoto(&out, data[i] % 90, data[i + 1] % 30);
            OutSetColor(&out, data[i + 2]);
            OutPutChar(&out, data[i]);
        }
        OutUpdate(&out);
        CheckOutput(out.buf);
        // An ANSI file passes its own drawing sequences: those may carry
        // only digits and ';' as parameters and end in a drawing final.
        OutReset(&out, utf8 ? TermUtf8 : TermCp437);
        ScreenRender(&out, data, size, true);
        OutUpdate(&out);
        CheckOutput(out.buf);
        // The same drawn on a known screen: through the screen model.
        OutReset(&out, utf8 ? TermUtf8 : TermCp437);
        OutClearScreen(&out);
        ScreenRender(&out, data, size, true);
        OutUpdate(&out);
        CheckOutput(out.buf);
    }
    return 0;
}
