// Arbitrary bytes as QAXLINE.BCF beside a good QAXLINE.INI: the load always
// ends with a valid block, taken from the cache only when the cache is one.
//
// The first input byte chooses how the rest is used: even, the rest is the
// cache file as it stands; odd, the rest is a list of (offset low, offset
// high, byte) patches on a good cache, so mutations stay near valid blocks.
#include <cstring>
#include <string>

#include "config/Settings.h"
#include "fuzz/support/FuzzHost.h"

namespace {

const int64_t kIniTime = 1710683136;   // 2024-03-17 13:45:36 UTC

std::string Ini() {
    std::string ini = "NumLines = 10\nMaxChar = 78\nAnonStr = Anonymous\nAllowMacros = yes\n"
                      "MenuNormNo = \"@X07 No \"\nEnterPrompt = \"Press [ENTER]\"\nOperatingSystem = 1\n";
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            ini += "FadeColor[" + std::to_string(i) + "][" + std::to_string(j) + "] = " + std::to_string(i + j) + "\n";
    return ini;
}

void Prepare() {
    fz::Reset();
    fz::WriteFile("QAXLINE.INI", Ini());
    fz::SetMtime("QAXLINE.INI", kIniTime);
}

// The cache a first run writes for that INI.
const std::string& GoodCache() {
    static std::string good;
    if (good.empty()) {
        Prepare();
        FZ_CHECK(!fz::Run([] { LoadSettings(); }));
        good = fz::ReadFile("QAXLINE.BCF");
        FZ_CHECK(good.size() == sizeof(Settings));
    }
    return good;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& good = GoodCache();
    std::string cache;
    if (size > 0 && (data[0] & 1)) {
        cache = good;
        for (size_t i = 1; i + 2 < size; i += 3)
            cache[size_t(data[i] | (data[i + 1] << 8)) % cache.size()] = char(data[i + 2]);
    } else if (size > 0) {
        cache.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    }

    Prepare();
    fz::WriteFile("QAXLINE.BCF", cache);
    FZ_CHECK(!fz::Run([] { LoadSettings(); }));
    FZ_CHECK(gSettings.CacheMark == SettingsCacheMark);
    FZ_CHECK(SettingsTextsTerminated(gSettings));
    if (fz::Count().iniLookups == 0) {
        // Used as it stands: exactly one block, as read.
        FZ_CHECK(cache.size() == sizeof gSettings);
        FZ_CHECK(std::memcmp(cache.data(), &gSettings, sizeof gSettings) == 0);
    } else {
        // Compiled again: the same block a first run writes.
        FZ_CHECK(std::memcmp(good.data(), &gSettings, sizeof gSettings) == 0);
        FZ_CHECK(fz::ReadFile("QAXLINE.BCF") == good);
    }
    return 0;
}
