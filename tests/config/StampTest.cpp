// The compiled copy's INI stamp against real time zones and their clock changes.
#include <cstdlib>
#include <ctime>
#include <string>

#include "config/Settings.h"
#include "tests/config/ConfigTestUtil.h"
#include "tests/support/TestHost.h"

namespace {

void ZoneLocalTime(int64_t t, std::tm* out) {
    time_t tt = time_t(t);
    localtime_r(&tt, out);
}

class StampTest : public th::HostTest {
  protected:
    void SetUp() override {
        th::HostTest::SetUp();
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        if (hadTz_) oldTz_ = tz;
        cfg::SetLocalTime(ZoneLocalTime);
    }
    void TearDown() override {
        if (hadTz_) setenv("TZ", oldTz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        th::HostTest::TearDown();
    }
    static void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    bool hadTz_ = false;
    std::string oldTz_;
};

uint32_t Pair(int64_t t) {
    uint16_t date, time;
    DosStamps(t, &date, &time);
    return (uint32_t(date) << 16) | time;
}

// Every minute from an hour before to an hour after each 2026 clock change,
// and each of the instants that once got a stamp smaller than an earlier
// edit's, never gives a smaller pair than the moment before.
TEST_F(StampTest, ALaterModificationNeverGetsASmallerStampAcrossClockChanges) {
    struct Zone {
        const char* name;
        int64_t changes[2];   // UTC instants of the year's two changes
    };
    const Zone zones[] = {
        {"Europe/Berlin", {th::Seconds(2026, 3, 29, 1), th::Seconds(2026, 10, 25, 1)}},
        {"America/New_York", {th::Seconds(2026, 3, 8, 7), th::Seconds(2026, 11, 1, 6)}},
        {"Australia/Sydney", {th::Seconds(2026, 4, 4, 16), th::Seconds(2026, 10, 3, 16)}},
    };
    for (const Zone& z : zones) {
        UseZone(z.name);
        for (int64_t change : z.changes) {
            uint32_t previous = 0;
            for (int64_t t = change - 3600; t <= change + 3600; t += 60) {
                uint32_t pair = Pair(t);
                EXPECT_GE(pair, previous) << z.name << " at " << t;
                previous = pair;
            }
        }
    }
    UseZone("Europe/Berlin");
    EXPECT_LT(Pair(th::Seconds(2026, 10, 25, 0, 30)), Pair(th::Seconds(2026, 10, 25, 1, 10)));
    EXPECT_LT(Pair(th::Seconds(2026, 4, 26, 0, 50)), Pair(th::Seconds(2026, 4, 26, 1, 10)));
}

// Summer and winter alike stamp the zone's standard time: noon UTC is 13:00
// in Berlin all year, 07:00 in New York.
TEST_F(StampTest, SummerAndWinterStampTheStandardTime) {
    const struct {
        const char* zone;
        int hour;
    } cases[] = {{"Europe/Berlin", 13}, {"America/New_York", 7}};
    for (const auto& c : cases) {
        UseZone(c.zone);
        for (int month : {1, 4, 7, 10, 12}) {
            uint16_t date, time;
            DosStamps(th::Seconds(2026, month, 15, 12), &date, &time);
            EXPECT_EQ(time, c.hour << 11) << c.zone << " month " << month;
        }
    }
}

}  // namespace
