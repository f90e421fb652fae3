// The compiled settings cache QAXLINE.BCF: used while the INI is not newer,
// rebuilt from the INI otherwise.
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "config/Settings.h"
#include "host/HostData.h"

namespace {

const char kMissingLog[] = "QAXLine : QAXLINE.INI missing !";
const char kMissingText[] = "*ERROR* : QAXLINE.INI is missing !  -  Hit [ENTER]\t";
const char kConfigErrorText[] = "Configuration error (QAXLINE.INI)  -  Hit [ENTER]\t";

constexpr int64_t kDay = 86400;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = yoe + era * 400 + (*m <= 2);
}

// How far the host's local time at t is from UTC, and whether it is summer
// time. False when the host gave no plausible local time.
bool LocalOffset(int64_t t, int64_t* offset, bool* dst) {
    std::tm tm{};
    HostLocalTime(t, &tm);
    int64_t local = DaysFromCivil(int64_t(tm.tm_year) + 1900, int64_t(tm.tm_mon) + 1, tm.tm_mday) * kDay +
                    int64_t(tm.tm_hour) * 3600 + int64_t(tm.tm_min) * 60 + tm.tm_sec;
    int64_t off = local - t;
    if (off < -kDay || off > kDay) return false;
    *offset = off;
    *dst = tm.tm_isdst > 0;
    return true;
}

}  // namespace

bool SettingsTextsTerminated(const Settings& s) {
    struct Span {
        const char* p;
        size_t size;
    };
    const Span texts[] = {
        {s.AnonStr, sizeof s.AnonStr},         {s.PromptText, sizeof s.PromptText},
        {s.AddPromptText, sizeof s.AddPromptText}, {s.ArrowString, sizeof s.ArrowString},
        {s.EnterPrompt, sizeof s.EnterPrompt}, {s.WriterLine, sizeof s.WriterLine},
        {s.DeletedString, sizeof s.DeletedString},
    };
    for (const Span& t : texts)
        if (!std::memchr(t.p, 0, t.size)) return false;
    for (int i = 0; i < 4; ++i) {
        if (!std::memchr(s.MenuNorm[i], 0, 80) || !std::memchr(s.MenuHigh[i], 0, 80) ||
            !std::memchr(s.AddMenuNorm[i], 0, 80) || !std::memchr(s.AddMenuHigh[i], 0, 80))
            return false;
    }
    return true;
}

namespace {

void LogCacheError(const char* what, int error) {
    char msg[160];
    FormatToField(msg, sizeof msg, "QAXLine : Can't %s QAXLINE.BCF (%s), the settings are compiled from QAXLINE.INI",
                  what, HostFileErrorText(error));
    HostLog(HostLogError, msg);
}

[[noreturn]] void Fail(const char* text) {
    HostRunFailed(HostFailedSettings);
    HostPrintf("%s", text);
    HostReturn();
}

}  // namespace

void ReadSettingsCache(const char* name, Settings* block, int* error) {
    HostFile in(name, HostOpenRead);
    *error = in.error;
    if (!in.IsOpen()) {
        std::memset(block, 0, sizeof *block);
        return;
    }
    if (!in.ReadAll(block, sizeof *block)) {
        block->CacheMark = 0;
        return;
    }
    uint8_t extra;
    if (HostFileRead(in.handle, &extra, 1) != 0 || !SettingsTextsTerminated(*block)) block->CacheMark = 0;
}

bool SettingsCacheStale(const Settings& block, uint16_t iniDate, uint16_t iniTime) {
    return iniDate > block.IniDate || (iniDate == block.IniDate && iniTime > block.IniTime) ||
           block.CacheMark != SettingsCacheMark;
}

int64_t EpochOfLocal(int year, int month, int day, int hour, int minute, int64_t near) {
    // Any moment the stamps can hold tells the zone as well as near does.
    const int64_t lo = DaysFromCivil(1980, 1, 1) * kDay, hi = DaysFromCivil(2108, 1, 1) * kDay;
    int64_t offset = 0;
    bool dst = false;
    if (!LocalOffset(near < lo ? lo : near > hi ? hi : near, &offset, &dst)) offset = 0;
    return DaysFromCivil(year, month, day) * kDay + int64_t(hour) * 3600 + int64_t(minute) * 60 - offset;
}

void DosStamps(int64_t mtime, uint16_t* date, uint16_t* time) {
    // Outside these bounds every zone's local time is before 1980 or after
    // 2107 anyway; inside them the host can surely convert.
    const int64_t lo = DaysFromCivil(1980, 1, 1) * kDay - 2 * kDay;
    const int64_t hi = DaysFromCivil(2108, 1, 1) * kDay + 2 * kDay;
    int64_t t = mtime < lo ? lo : mtime > hi ? hi : mtime;

    int64_t offset = 0;
    bool dst = false;
    if (!LocalOffset(t, &offset, &dst)) offset = 0, dst = false;
    if (dst) {
        // The clock going back in autumn would make a later edit look older;
        // stamp the local standard time, the offset of the nearest moment
        // without summer time. Summer time can last more than half a year,
        // so the search walks out a month at a time, both ways, for a year.
        for (int64_t step = 30 * kDay; step <= 366 * kDay; step += 30 * kDay) {
            int64_t o;
            bool d;
            if ((LocalOffset(t - step, &o, &d) && !d) || (LocalOffset(t + step, &o, &d) && !d)) {
                offset = o;
                break;
            }
        }
    }

    int64_t local = t + offset;
    int64_t days = local / kDay - (local % kDay < 0);
    int64_t secs = local - days * kDay;
    int64_t y, m, d;
    CivilFromDays(days, &y, &m, &d);
    if (y < 1980) {
        *date = (1 << 5) | 1;   // 1980-01-01 00:00:00
        *time = 0;
    } else if (y > 2107) {
        *date = uint16_t((127 << 9) | (12 << 5) | 31);   // 2107-12-31 23:59:58
        *time = uint16_t((23 << 11) | (59 << 5) | 29);
    } else {
        *date = uint16_t(((y - 1980) << 9) | (m << 5) | d);
        *time = uint16_t(((secs / 3600) << 11) | ((secs / 60 % 60) << 5) | (secs % 60 / 2));
    }
}

void LoadSettings() {
    char iniName[128];
    // Cut to the buffer, "QAXLINE.INI" and "QAXLINE.BCF" would name one and
    // the same file, and the cache would be written over the settings: with a
    // path that long there is no INI file to be had.
    if (std::strlen(HostSystemPath()) + std::strlen("QAXLINE.INI") >= sizeof iniName) {
        HostLog(HostLogError, "QAXLine : System path too long");
        HostLog(HostLogError, kMissingLog);
        Fail(kMissingText);
    }
    FormatToField(iniName, sizeof iniName, "%sQAXLINE.INI", HostSystemPath());

    HostFileInfo ini;
    int error = HostErrNone;
    if (HostFileInfoOf(iniName, true, &ini, &error) != 0) {
        if (error == HostErrNotFound) {
            HostLog(HostLogError, kMissingLog);
            Fail(kMissingText);
        }
        // There, but it can't be looked at: no way to tell whether the cache
        // is current, and nothing to compile from.
        char msg[160];
        FormatToField(msg, sizeof msg, "QAXLine : Can't look at QAXLINE.INI (%s)", HostFileErrorText(error));
        HostLog(HostLogError, msg);
        Fail(kConfigErrorText);
    }
    if (ini.type != HostTypeRegular) {
        const int kind = ini.type == HostTypeDirectory ? HostErrDirectory
                         : ini.type == HostTypeFifo    ? HostErrFifo
                                                       : HostErrDevice;
        char msg[160];
        FormatToField(msg, sizeof msg, "QAXLine : QAXLINE.INI is %s, not a settings file", HostFileErrorText(kind));
        HostLog(HostLogError, msg);
        Fail(kConfigErrorText);
    }
    // The lookup reads no key of a larger file: a good cache would hide that
    // until the keys it does not hold (the flood limits) went missing.
    if (ini.size > HostIniMaxBytes) {
        char msg[160];
        static_assert(HostIniMaxBytes == 1 << 20, "the message says 1 MiB");
        FormatToField(msg, sizeof msg, "QAXLine : QAXLINE.INI is %lld bytes, more than the 1 MiB a settings file may have",
                      ini.size);
        HostLog(HostLogError, msg);
        Fail(kConfigErrorText);
    }
    const int64_t mtime = ini.mtime;
    uint16_t iniDate, iniTime;
    DosStamps(mtime, &iniDate, &iniTime);

    char cacheName[128];
    FormatToField(cacheName, sizeof cacheName, "%sQAXLINE.BCF", HostSystemPath());
    int cacheError = HostErrNone;
    ReadSettingsCache(cacheName, &gSettings, &cacheError);
    if (cacheError != HostErrNone && cacheError != HostErrNotFound) LogCacheError("read", cacheError);
    if (!SettingsCacheStale(gSettings, iniDate, iniTime)) return;

    std::memset(&gSettings, 0, sizeof gSettings);
    if (!ReadSettings()) Fail(kConfigErrorText);
    gSettings.IniDate = iniDate;
    gSettings.IniTime = iniTime;
    gSettings.CacheMark = SettingsCacheMark;

    // A cache that can't be written only costs the next run a compile.
    HostFile out(cacheName, HostOpenWrite);
    if (!out.IsOpen()) LogCacheError("write", out.error);
    else if (!out.WriteAll(&gSettings, sizeof gSettings)) LogCacheError("write", HostFileLastError());
}
