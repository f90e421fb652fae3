// Arbitrary bytes as QAXLINE.INI: the parser, the cached lookup and the
// settings reader must agree and never leave a text unterminated.
#include <cstring>
#include <string>
#include <string_view>

#include "config/Settings.h"
#include "fuzz/support/FuzzHost.h"
#include "host/posix/IniFile.h"

namespace {

const char* const kKeys[] = {"NumLines", "numLINES", "AnonStr", "FadeColor[7][3]", "MenuNormNo",
                             "EnterPrompt", "", "=", "[x]", ";", "\"", "A"};

// The lookup of the real host against the plain parser on the same text.
void CheckLookup(std::string_view text, const char* key) {
    std::string value;
    bool found = IniFind(text, key, &value);
    FZ_CHECK(!found || value.find('\n') == std::string::npos);
    std::string cut = value.substr(0, std::strlen(value.c_str()));
    for (int size : {1, 2, 5, 10, 128}) {
        char buf[160];
        std::memset(buf, 0x55, sizeof buf);
        int got = IniLookup(fz::Path("QAXLINE.INI").c_str(), key, buf, size);
        FZ_CHECK((got != 0) == found);
        size_t len = std::strlen(buf);
        FZ_CHECK(len < size_t(size));
        for (size_t i = size_t(size); i < sizeof buf; ++i) FZ_CHECK(uint8_t(buf[i]) == 0x55);
        FZ_CHECK(std::string_view(buf, len) == std::string_view(cut).substr(0, size_t(size - 1)));
    }
}

bool HasRequiredKeys(std::string_view text) {
    std::string v;
    if (!IniFind(text, "NumLines", &v)) return false;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            if (!IniFind(text, "FadeColor[" + std::to_string(i) + "][" + std::to_string(j) + "]", &v))
                return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    fz::Reset();
    fz::WriteFile("QAXLINE.INI", data, size);
    for (const char* key : kKeys) CheckLookup(text, key);

    std::memset(&gSettings, 0, sizeof gSettings);
    bool read = ReadSettings();
    FZ_CHECK(read == HasRequiredKeys(text));
    FZ_CHECK(SettingsTextsTerminated(gSettings));

    // The whole load: compiles (no cache yet) or ends with the configuration error.
    bool ended = fz::Run([] { LoadSettings(); });
    FZ_CHECK(ended == !read);
    if (!ended) {
        std::string bcf = fz::ReadFile("QAXLINE.BCF");
        FZ_CHECK(bcf.size() == sizeof gSettings && std::memcmp(bcf.data(), &gSettings, bcf.size()) == 0);
    }
    return 0;
}
