// The statistics log: one whole 31-byte record per post, always in step.
#include "tests/store/StoreFixture.h"
#include "tests/support/StatRecord.h"

namespace {

using namespace storetest;

using th::Stat;

std::string Bytes(const StatRecord& r) { return std::string(reinterpret_cast<const char*>(&r), sizeof r); }

using StatsTest = StoreTest;

TEST_F(StatsTest, FirstPostCreatesOneRecord) {
    // A post on 5 March 2001 under the alias, converted to alternate characters.
    PendingStat = Stat("Sam Smith", 5, 3, 101, 1, 1);
    AppendStatRecord();
    std::string expected = std::string("Sam Smith") + std::string(17, '\0') + std::string("\x05\x03\x65\x01\x01", 5);
    EXPECT_EQ(th::ReadFile("QAXLINE.STF"), expected);
    EXPECT_EQ(th::ReadFile("QAXLINE.STF").size(), 31u);

    PendingStat = Stat("Another Caller With A Long Name", 6, 3, 101, 0, 2);
    AppendStatRecord();
    std::string second = th::ReadFile("QAXLINE.STF").substr(31);
    EXPECT_EQ(second, std::string("Another Caller With A Lon") + std::string("\0\x06\x03\x65\x00\x02", 6));
    EXPECT_EQ(th::OpCount("write"), 2);   // one write per record
    EXPECT_TRUE(th::S().logs.empty());
}

TEST_F(StatsTest, APartialTailIsCutBeforeTheAppend) {
    StatRecord old = Stat("Old", 1, 1, 100, 0, 0);
    th::WriteFile("QAXLINE.STF", Bytes(old) + Bytes(old).substr(0, 12));
    PendingStat = Stat("New", 2, 2, 102, 0, 1);
    AppendStatRecord();
    EXPECT_EQ(th::ReadFile("QAXLINE.STF"), Bytes(old) + Bytes(PendingStat));
    EXPECT_EQ(th::S().logs, std::vector<std::string>{"QAXLine : Cut a partial record off QAXLINE.STF"});
}

TEST_F(StatsTest, AShortWriteIsCutBack) {
    StatRecord old = Stat("Old", 1, 1, 100, 0, 0);
    th::WriteFile("QAXLINE.STF", Bytes(old));
    th::S().faults.push_back({"write", 1, "", 20});
    PendingStat = Stat("Lost", 2, 2, 102, 0, 1);
    AppendStatRecord();
    EXPECT_EQ(th::ReadFile("QAXLINE.STF"), Bytes(old));
}

TEST_F(StatsTest, WithoutTheFileLockTheRecordIsStillAppended) {
    // Without the lock a partial tail may be a neighbour's append under way:
    // it is left alone.
    std::string before = Bytes(Stat("Old", 1, 1, 100, 0, 0)).substr(0, 12);
    th::WriteFile("QAXLINE.STF", before);
    th::S().faults.push_back({"lock", 1, ""});
    PendingStat = Stat("New", 2, 2, 102, 0, 1);
    AppendStatRecord();
    EXPECT_EQ(th::ReadFile("QAXLINE.STF"), before + Bytes(PendingStat));
}

TEST_F(StatsTest, AFileThatDoesNotOpenLosesTheRecordAndSaysSo) {
    th::S().faults.push_back({"open", 1, "QAXLINE.STF", 0, HostErrNoSpace});
    PendingStat = Stat("New", 2, 2, 102, 0, 1);
    AppendStatRecord();
    EXPECT_FALSE(th::Exists("QAXLINE.STF"));
    EXPECT_EQ(th::S().logs, std::vector<std::string>{"QAXLine : Can't append to QAXLINE.STF (no space left on the device)"});
}

}  // namespace
