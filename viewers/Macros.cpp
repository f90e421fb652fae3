// Macro codes in a wall line, expanded with the data of the caller who reads
// it. The display copy never grows past MaxChar characters.
#include "viewers/Macros.h"

#include <cstring>

#include "config/Settings.h"
#include "host/HostData.h"
#include "store/Wall.h"

namespace {

// A stored line's text field; a line is never read beyond it.
constexpr size_t kSourceField = sizeof(OnelinerRecord::text);

struct Display {
    char* text;
    TextAttr* attr;
    size_t length;
    size_t limit;

    void Put(char c, TextAttr a) {
        if (length >= limit) return;
        text[length] = c;
        attr[length] = a;
        ++length;
        text[length] = '\0';
    }
    // Appends at most fieldSize characters of a host text.
    void PutText(const char* value, size_t fieldSize, TextAttr a) {
        if (!value) return;
        for (size_t k = 0; k < fieldSize && value[k] != '\0' && length < limit; ++k) Put(value[k], a);
    }
};

// No item text of the host is taken longer than a display line can show.
constexpr size_t kItemLimit = DisplayBufferSize;

}  // namespace

void ExpandMacros(const char* srcText, const TextAttr* srcAttr, char* dstText, TextAttr* dstAttr) {
    Display out{dstText, dstAttr, 0, size_t(gSettings.MaxChar)};
    if (out.limit > size_t(DisplayBufferSize - 1)) out.limit = size_t(DisplayBufferSize - 1);
    dstText[0] = '\0';
    if (!srcText) return;

    const char macro = gSettings.MacroChar;
    const bool expand = gSettings.AllowMacros != 0;
    size_t n = strnlen(srcText, kSourceField);

    for (size_t i = 0; i < n && out.length < out.limit; ++i) {
        char c = srcText[i];
        TextAttr a = srcAttr[i];
        if (!(expand && c == macro)) {
            out.Put(c, a);
            continue;
        }
        ++i;
        char code = i < n ? srcText[i] : '\0';
        switch (code) {
            case 'n': out.PutText(HostUserName(), HostUserNameSize, a); break;
            case 'a': out.PutText(HostUserAlias(), HostUserAliasSize, a); break;
            case 'f': out.PutText(HostItemText(HostFirstName), kItemLimit, a); break;
            case 'c': out.PutText(HostUserCity(), HostUserCitySize, a); break;
            case 's': out.PutText(HostUserState(), HostUserStateSize, a); break;
            case 'y': out.PutText(HostUserCountry(), HostUserCountrySize, a); break;
            case '#': out.PutText(HostUserPhone(), HostUserPhoneSize, a); break;
            case 'v': out.PutText(HostItemText(HostLastCaller), kItemLimit, a); break;
            case 'p': {
                // Only the length of the password is used; it is never copied.
                size_t len = strnlen(HostUserPassword(), HostUserPasswordSize);
                for (size_t k = 0; k < len; ++k) out.Put('*', a);
                break;
            }
            case '\0':
                out.Put(macro, a);
                break;
            default:
                out.Put(macro, a);
                out.Put(code, a);
                break;
        }
    }
}
