// The compiled cache QAXLINE.BCF and the two ways a run ends in LoadSettings.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <string>

#include "tests/config/ConfigTestUtil.h"

namespace {

using cfg::Block;
using cfg::Load;

const char kMissingText[] = "*ERROR* : QAXLINE.INI is missing !  -  Hit [ENTER]";
const char kMissingLog[] = "QAXLine : QAXLINE.INI missing !";
const char kConfigText[] = "Configuration error (QAXLINE.INI)  -  Hit [ENTER]";

class LoadSettingsTest : public th::HostTest {};

uint16_t Le(const std::string& bytes, size_t offset) {
    return uint16_t(uint8_t(bytes[offset]) | (uint8_t(bytes[offset + 1]) << 8));
}

// A compiled cache of the sample INI stamped `mtime`, the INI left in place.
std::string CompileAt(int64_t mtime, const std::string& overrides = "") {
    th::WriteIni(overrides);
    th::SetMtime("QAXLINE.INI", mtime);
    EXPECT_TRUE(Load());
    return th::ReadFile("QAXLINE.BCF");
}

const int64_t kStamp = th::Seconds(2024, 3, 17, 13, 45, 36);

TEST_F(LoadSettingsTest, FirstRunWritesTheCompiledBlockWithTheIniStamps) {
    th::WriteIni();
    th::SetMtime("QAXLINE.INI", th::Seconds(2024, 3, 17, 13, 45, 37));
    ASSERT_TRUE(Load());
    std::string bcf = th::ReadFile("QAXLINE.BCF");
    ASSERT_EQ(bcf.size(), 2036u);
    EXPECT_EQ(uint8_t(bcf[0]), 0x16);
    EXPECT_EQ(Le(bcf, 1), (44 << 9) | (3 << 5) | 17);   // 2024-03-17
    EXPECT_EQ(Le(bcf, 3), (13 << 11) | (45 << 5) | 18);  // 13:45:36
    EXPECT_EQ(uint8_t(bcf[5]), 10);                      // NumLines
    EXPECT_EQ(bcf.substr(118, 9), std::string("@X07 No \0", 9));
    EXPECT_EQ(bcf, Block());
    EXPECT_EQ(th::S().iniLookups, 115);
}

TEST_F(LoadSettingsTest, ACurrentCacheCostsOneLookUpAndOneOpen) {
    std::string bcf = CompileAt(kStamp);
    th::S().iniLookups = 0;
    th::S().trace.clear();
    std::memset(&gSettings, 0, sizeof gSettings);
    ASSERT_TRUE(Load());
    EXPECT_EQ(th::S().iniLookups, 0);
    EXPECT_EQ(th::S().trace, (std::vector<std::string>{"info QAXLINE.INI", "open QAXLINE.BCF r"}));
    EXPECT_EQ(Block(), bcf);
}

TEST_F(LoadSettingsTest, TheIniIsReadAgainOnlyWhenItsStampIsLater) {
    struct Case {
        const char* what;
        int64_t second;
        bool recompiled;
    };
    const Case cases[] = {
        {"unchanged", kStamp, false},
        {"a day later", kStamp + 86400, true},
        {"an older copy", kStamp - 86400, false},
        {"same day, later time", kStamp + 120, true},
        {"same day, earlier time", kStamp - 120, false},
        {"same two-second slot", kStamp + 1, false},
        {"next day, earlier time of day", th::Seconds(2024, 3, 18, 0, 0, 0), true},
        {"earlier day, later time of day", th::Seconds(2024, 3, 16, 23, 59, 58), false},
        {"next year", th::Seconds(2025, 1, 1, 0, 0, 0), true},
    };
    for (const Case& c : cases) {
        th::Reset();
        std::string first = CompileAt(kStamp, "NumLines = 11");
        th::WriteIni("NumLines = 9");
        th::SetMtime("QAXLINE.INI", c.second);
        th::S().iniLookups = 0;
        ASSERT_TRUE(Load()) << c.what;
        EXPECT_EQ(th::S().iniLookups, c.recompiled ? 115 : 0) << c.what;
        EXPECT_EQ(gSettings.NumLines, c.recompiled ? 9 : 11) << c.what;
        std::string bcf = th::ReadFile("QAXLINE.BCF");
        if (c.recompiled) {
            EXPECT_EQ(bcf, Block()) << c.what;
            uint16_t date, time;
            DosStamps(c.second, &date, &time);
            EXPECT_EQ(Le(bcf, 1), date) << c.what;
            EXPECT_EQ(Le(bcf, 3), time) << c.what;
        } else {
            EXPECT_EQ(bcf, first) << c.what;
        }
    }
}

TEST_F(LoadSettingsTest, AnUnusableCacheIsCompiledAgain) {
    struct Case {
        const char* what;
        std::string (*spoil)(std::string);
    };
    const Case cases[] = {
        {"empty", [](std::string) { return std::string(); }},
        {"short", [](std::string b) { return b.substr(0, 2035); }},
        {"long", [](std::string b) { return b + '\0'; }},
        {"garbage", [](std::string) { return std::string(2036, '\xa5'); }},
        {"another mark", [](std::string b) { b[0] = 0x15; return b; }},
        {"a text without its end", [](std::string b) {
             b.replace(758, 80, std::string(80, 'x'));   // PromptText
             return b;
         }},
        {"a far-future stamp, no mark", [](std::string b) { b[0] = 0; b[1] = b[2] = '\xff'; return b; }},
    };
    for (const Case& c : cases) {
        th::Reset();
        std::string good = CompileAt(kStamp);
        th::WriteFile("QAXLINE.BCF", c.spoil(good));
        th::SetMtime("QAXLINE.BCF", kStamp + 3600);
        th::S().iniLookups = 0;
        ASSERT_TRUE(Load()) << c.what;
        EXPECT_EQ(th::S().iniLookups, 115) << c.what;
        EXPECT_EQ(th::ReadFile("QAXLINE.BCF"), good) << c.what;
        EXPECT_EQ(Block(), good) << c.what;
    }
}

TEST_F(LoadSettingsTest, AMissingIniEndsTheRunEvenWithAGoodCache) {
    for (bool withCache : {false, true}) {
        th::Reset();
        std::string bcf;
        if (withCache) {
            bcf = CompileAt(kStamp);
            ASSERT_EQ(unlink(th::Path("QAXLINE.INI").c_str()), 0);
        }
        th::S().trace.clear();
        th::S().iniLookups = 0;
        th::Type("\r");
        EXPECT_FALSE(Load());
        EXPECT_EQ(th::RowText(1), kMissingText);
        EXPECT_EQ(th::S().logs, std::vector<std::string>{kMissingLog});
        EXPECT_EQ(th::S().errorLogs, th::S().logs);
        EXPECT_EQ(th::S().runFailures, std::vector<int>{HostFailedSettings});
        EXPECT_EQ(th::S().enterWaits, 1);
        // Logged, shown with the host's pause, ended; no cache read, no hook.
        EXPECT_EQ(th::S().trace, (std::vector<std::string>{"info QAXLINE.INI", std::string("log ") + kMissingLog,
                                                            "enter", "return"}));
        EXPECT_EQ(th::S().iniLookups, 0);
        EXPECT_EQ(th::ReadFile("QAXLINE.BCF"), bcf);
    }
}

TEST_F(LoadSettingsTest, AnUnusableIniEndsTheRunAndKeepsTheCache) {
    struct Case {
        const char* what;
        void (*spoil)();
        const char* log;
    };
    const Case cases[] = {
        {"no NumLines", [] { th::WriteFile("QAXLINE.INI", cfg::RequiredIni("", "NumLines")); },
         "QAXLine : Configuration error (QAXLINE.INI): the required key NumLines is missing"},
        {"no FadeColor[7][3]", [] { th::WriteFile("QAXLINE.INI", cfg::RequiredIni("", "FadeColor[7][3]")); },
         "QAXLine : Configuration error (QAXLINE.INI): the required key FadeColor[7][3] is missing"},
        {"a directory",
         [] {
             unlink(th::Path("QAXLINE.INI").c_str());
             mkdir(th::Path("QAXLINE.INI").c_str(), 0755);
         },
         "QAXLine : QAXLINE.INI is a directory, not a settings file"},
        {"a FIFO",
         [] {
             unlink(th::Path("QAXLINE.INI").c_str());
             mkfifo(th::Path("QAXLINE.INI").c_str(), 0644);
         },
         "QAXLine : QAXLINE.INI is a FIFO, not a settings file"},
        {"its look-up fails", [] { th::S().faults.push_back({"info", 1, "QAXLINE.INI", 0, HostErrIo}); },
         "QAXLine : Can't look at QAXLINE.INI (an input/output error)"},
    };
    for (const Case& c : cases) {
        for (bool withCache : {false, true}) {
            th::Reset();
            std::string bcf;
            if (withCache) bcf = CompileAt(kStamp);
            th::WriteIni();
            c.spoil();
            th::SetMtime("QAXLINE.INI", kStamp + 86400);
            th::S().trace.clear();
            th::Type("\r");
            EXPECT_FALSE(Load()) << c.what;
            EXPECT_EQ(th::RowText(1), kConfigText) << c.what;
            EXPECT_EQ(th::S().logs, std::vector<std::string>{c.log}) << c.what;
            EXPECT_EQ(th::S().errorLogs, th::S().logs) << c.what;
            EXPECT_EQ(th::S().runFailures, std::vector<int>{HostFailedSettings}) << c.what;
            EXPECT_EQ(th::S().enterWaits, 1) << c.what;
            ASSERT_FALSE(th::S().trace.empty());
            EXPECT_EQ(th::S().trace.back(), "return") << c.what;
            EXPECT_EQ(th::S().hooksInstalled, 0) << c.what;
            EXPECT_EQ(th::ReadFile("QAXLINE.BCF"), bcf) << c.what << (withCache ? " with cache" : "");
        }
    }
}

// A settings file is a few kilobytes: one of more than 1 MiB (a runaway
// script's, a disk's garbage) ends the run, also while the compiled copy is
// current, since the keys that copy lacks would be read from it.
TEST_F(LoadSettingsTest, AnIniOfMoreThanAMebibyteEndsTheRunEvenWithACurrentCache) {
    struct Case {
        const char* what;
        long long size;
        bool loads;
    };
    const Case cases[] = {
        {"1 MiB", 1 << 20, true},
        {"a byte more", (1 << 20) + 1, false},
        {"2 GiB", 2LL << 30, false},
    };
    for (const Case& c : cases) {
        for (bool current : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (current ? ", the cache current" : ", the cache stale"));
            th::Reset();
            const std::string bcf = CompileAt(kStamp);
            // The settings as they were, then a comment that runs to the size.
            const std::string ini = th::ReadFile("QAXLINE.INI") + ";";
            th::WriteFile("QAXLINE.INI", ini);
            ASSERT_EQ(truncate(th::Path("QAXLINE.INI").c_str(), off_t(c.size)), 0);
            th::SetMtime("QAXLINE.INI", current ? kStamp : kStamp + 86400);
            th::Type("\r");
            EXPECT_EQ(Load(), c.loads);
            if (c.loads) {
                EXPECT_TRUE(th::S().logs.empty());
                continue;
            }
            EXPECT_EQ(th::RowText(1), kConfigText);
            EXPECT_EQ(th::S().errorLogs, std::vector<std::string>{"QAXLine : QAXLINE.INI is " + std::to_string(c.size) +
                                                                  " bytes, more than the 1 MiB a settings file may have"});
            EXPECT_EQ(th::S().logs, th::S().errorLogs);
            EXPECT_EQ(th::S().runFailures, std::vector<int>{HostFailedSettings});
            EXPECT_EQ(th::ReadFile("QAXLINE.BCF"), bcf);
        }
    }
}

TEST_F(LoadSettingsTest, ABrokenIniFailsAgainUntilMended) {
    CompileAt(kStamp);
    th::WriteFile("QAXLINE.INI", cfg::RequiredIni("", "NumLines"));
    th::SetMtime("QAXLINE.INI", kStamp + 60);
    for (int run = 0; run < 2; ++run) {
        th::S().iniLookups = 0;
        th::Type("\r");
        EXPECT_FALSE(Load());
        EXPECT_EQ(th::S().iniLookups, 1);
    }
    th::WriteFile("QAXLINE.INI", cfg::RequiredIni());
    th::SetMtime("QAXLINE.INI", kStamp + 120);
    ASSERT_TRUE(Load());
    EXPECT_EQ(gSettings.NumLines, 7);
    EXPECT_EQ(th::ReadFile("QAXLINE.BCF"), Block());
}

TEST_F(LoadSettingsTest, ACacheThatCannotBeWrittenOnlyCostsTheNextRunACompile) {
    const th::Fault faults[] = {
        {"open", 2, "QAXLINE.BCF"},   // the first open is the attempt to read it
        {"write", 1, "", 0},
        {"write", 1, "", 100},
    };
    for (const th::Fault& f : faults) {
        th::Reset();
        th::WriteIni();
        th::SetMtime("QAXLINE.INI", kStamp);
        th::S().faults.push_back(f);
        ASSERT_TRUE(Load()) << f.op;
        EXPECT_EQ(gSettings.NumLines, 10) << f.op;
        EXPECT_EQ(th::S().enterWaits, 0) << f.op;
        EXPECT_EQ(th::RowText(1), "") << f.op;
        th::S().faults.clear();
        th::S().iniLookups = 0;
        ASSERT_TRUE(Load()) << f.op;
        EXPECT_EQ(th::S().iniLookups, 115) << f.op;
        EXPECT_EQ(th::ReadFile("QAXLINE.BCF"), Block()) << f.op;
    }
}

TEST_F(LoadSettingsTest, RoughSettingsFilesStillRead) {
    std::string noFinalEnd = th::BaseIni();
    noFinalEnd.pop_back();
    std::string crlf;
    for (char ch : th::BaseIni()) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    struct Case {
        const char* what;
        std::string ini;
        size_t offset;
        std::string bytes;
    };
    const Case cases[] = {
        {"NUL bytes", std::string("\0\0\0\nAnonStr = Ab\0cd\n", 20) + th::BaseIni(), 17, std::string("Ab\0", 3)},
        {"lines of a quarter megabyte", "Junk = " + std::string(1 << 18, 'j') + "\nEnterPrompt = " +
                                            std::string(1 << 18, 'y') + "\n" + th::BaseIni(),
         1647, std::string(126, 'y') + std::string(2, '\0')},
        {"the rest of a megabyte without line ends",
         th::BaseIni() + std::string((1 << 20) - th::BaseIni().size(), 'z'), 1576 + 31, "\x08"},
        {"no final line end", noFinalEnd, 1576 + 31, "\x08"},
        {"CR LF line ends", crlf, 118, std::string("@X07 No \0", 9)},
    };
    for (const Case& c : cases) {
        th::Reset();
        th::WriteFile("QAXLINE.INI", c.ini);
        ASSERT_TRUE(Load()) << c.what;
        EXPECT_EQ(Block().substr(c.offset, c.bytes.size()), c.bytes) << c.what;
        EXPECT_EQ(gSettings.NumLines, 10) << c.what;
    }
}

struct StampCase {
    int64_t mtime;
    uint16_t date, time;
};

TEST_F(LoadSettingsTest, DosStampsAreClampedToWhatTheyCanHold) {
    const uint16_t first = (1 << 5) | 1, lastDate = (127 << 9) | (12 << 5) | 31,
                   lastTime = (23 << 11) | (59 << 5) | 29;
    const StampCase cases[] = {
        {th::Seconds(2024, 3, 17, 13, 45, 37), (44 << 9) | (3 << 5) | 17, (13 << 11) | (45 << 5) | 18},
        {th::Seconds(2000, 2, 29, 23, 59, 59), (20 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29},
        {th::Seconds(1980, 1, 1, 0, 0, 1), first, 0},
        {th::Seconds(1979, 12, 31, 23, 59, 59), first, 0},
        {0, first, 0},
        {-1, first, 0},
        {INT64_MIN, first, 0},
        {th::Seconds(2107, 12, 31, 23, 59, 59), lastDate, lastTime},
        {th::Seconds(2108, 1, 1, 0, 0, 0), lastDate, lastTime},
        {INT64_MAX, lastDate, lastTime},
    };
    for (const StampCase& c : cases) {
        uint16_t date = 0, time = 0;
        DosStamps(c.mtime, &date, &time);
        EXPECT_EQ(date, c.date) << c.mtime;
        EXPECT_EQ(time, c.time) << c.mtime;
    }
}

// A zone one hour east of UTC with summer time (two hours) from the last
// Sunday of March to the last Sunday of October 2024, both at 01:00 UTC.
void CentralEuropeanTime(int64_t t, std::tm* out) {
    bool summer = t >= th::Seconds(2024, 3, 31, 1) && t < th::Seconds(2024, 10, 27, 1);
    time_t local = time_t(t + (summer ? 7200 : 3600));
    gmtime_r(&local, out);
    out->tm_isdst = summer ? 1 : 0;
}

TEST_F(LoadSettingsTest, ALaterModificationNeverGetsSmallerStamps) {
    cfg::SetLocalTime(CentralEuropeanTime);
    uint32_t previous = 0;
    auto check = [&](int64_t t) {
        uint16_t date, time;
        DosStamps(t, &date, &time);
        uint32_t pair = (uint32_t(date) << 16) | time;
        EXPECT_GE(pair, previous) << "at " << t;
        previous = pair;
    };
    for (int64_t t = th::Seconds(2024, 1, 1); t < th::Seconds(2025, 1, 1); t += 1800) check(t);
    previous = 0;
    for (int64_t t = th::Seconds(2024, 10, 26, 23); t < th::Seconds(2024, 10, 27, 3); t += 20) check(t);

    // Summer and winter alike stamp the zone's standard time.
    uint16_t date, time;
    DosStamps(th::Seconds(2024, 7, 1, 12, 0, 0), &date, &time);
    EXPECT_EQ(time, 13 << 11);
    DosStamps(th::Seconds(2024, 12, 1, 12, 0, 0), &date, &time);
    EXPECT_EQ(time, 13 << 11);
}

}  // namespace

namespace {

// A system path so long that "QAXLINE.INI" and "QAXLINE.BCF" would both be cut
// to one and the same name: that file is neither read as the settings nor
// overwritten by the cache.
TEST_F(LoadSettingsTest, ATooLongSystemPathNamesNoFile) {
    std::string dir = th::S().dir + std::string(120 - th::S().dir.size() - 1, 'd') + "/";
    ASSERT_EQ(dir.size(), 120u);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    CopyToField(th::S().data.systemPath, sizeof th::S().data.systemPath, dir.c_str());
    const std::string cut = dir + "QAXLINE";   // what a name cut to 127 characters leaves
    const std::string ini = th::BaseIni();
    {
        FILE* f = std::fopen(cut.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(ini.data(), 1, ini.size(), f);
        std::fclose(f);
    }
    th::Type("\r");
    EXPECT_FALSE(Load());
    EXPECT_EQ(th::RowText(1), kMissingText);
    EXPECT_EQ(th::S().logs, (std::vector<std::string>{"QAXLine : System path too long", kMissingLog}));
    EXPECT_EQ(th::S().iniLookups, 0);
    std::string after;
    {
        FILE* f = std::fopen(cut.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) after.append(buf, n);
        std::fclose(f);
    }
    EXPECT_TRUE(after == ini) << "the file was overwritten (" << after.size() << " bytes)";
    unlink(cut.c_str());
    rmdir(dir.c_str());
}

}  // namespace
