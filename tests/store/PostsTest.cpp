// The flood limits: each at its edge, by name and by address, from the
// records of QAXLINE.PST and from the wall alone; the file itself, and a
// guarded post's save under the lock.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "store/Posts.h"
#include "tests/store/StoreFixture.h"

namespace {

using namespace storetest;

Poster Who(const char* name, const char* address = "", const char* alias = "") {
    return PosterOf(name, std::strlen(name), alias, std::strlen(alias), address);
}

std::string RecordBytes(const std::vector<PostRecord>& records) {
    return std::string(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(PostRecord));
}

std::vector<PostRecord> FileRecords() {
    const std::string bytes = th::ReadFile("QAXLINE.PST");
    std::vector<PostRecord> out(bytes.size() / sizeof(PostRecord));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(PostRecord));
    return out;
}

// A wall line stamped minutesAgo before now on the test host's UTC clock.
OnelinerRecord Stamped(const std::string& text, const std::string& writer, int64_t now, int64_t minutesAgo) {
    OnelinerRecord r = Line(text, writer);
    const time_t t = time_t(now - minutesAgo * 60);
    std::tm tm{};
    gmtime_r(&t, &tm);
    r.day = uint8_t(tm.tm_mday);
    r.month = uint8_t(tm.tm_mon + 1);
    r.year = uint8_t(tm.tm_year);
    r.hour = uint8_t(tm.tm_hour);
    r.minute = uint8_t(tm.tm_min);
    return r;
}

class PostsTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        std::memset(&gGuard, 0, sizeof gGuard);
        now = HostTimeNow();
    }
    int64_t now = 0;
};

TEST_F(PostsTest, ARecordIsItsBytes) {
    const Poster sam = Who("  Sam   SMITH ", "192.0.2.7");
    const OnelinerRecord line = Line("Hello");
    const PostRecord r = MakePostRecord(0xF1E2D3C4B5LL, line, sam);
    const std::string b(reinterpret_cast<const char*>(&r), sizeof r);
    EXPECT_EQ(b.substr(0, 4), "QXP1");
    EXPECT_EQ(b.substr(8, 8), std::string("\xb5\xc4\xd3\xe2\xf1\0\0\0", 8));
    const uint64_t fp = LineFingerprint(line);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(uint8_t(b[16 + size_t(i)]), uint8_t(fp >> (8 * i)));
    EXPECT_EQ(b.substr(24, 4), std::string("\x04\0\0\0", 4));
    EXPECT_EQ(b.substr(28, 16), std::string("\xc0\x00\x02\x07", 4) + std::string(12, '\0'));
    EXPECT_EQ(b.substr(44, 36), "sam smith" + std::string(27, '\0'));
    const uint32_t check = uint32_t(Fnv1a64(b.data() + 8, 72));
    EXPECT_EQ(b.substr(4, 4), std::string(reinterpret_cast<const char*>(&check), 4));   // x86: low byte first
    EXPECT_TRUE(PostRecordValid(r));
    EXPECT_EQ(PostRecordTime(r), 0xF1E2D3C4B5LL);
    for (size_t at : {0u, 5u, 9u, 30u, 79u}) {
        PostRecord spoilt = r;
        reinterpret_cast<uint8_t*>(&spoilt)[at] ^= 0x40;
        EXPECT_FALSE(PostRecordValid(spoilt)) << "byte " << at;
    }
}

// Each limit refuses at its edge and lets the caller through just inside it.
TEST_F(PostsTest, EachLimitAtItsEdge) {
    const Poster sam = Who("Sam Smith", "192.0.2.7", "Sammy");
    struct Case {
        const char* what;
        const char* ini;   // PostInterval PostsPerDay WallShare NoDuplicates, as numbers
        std::vector<int64_t> ago;                 // Sam's records, seconds before now, on lines not on the wall
        std::vector<OnelinerRecord> wall;         // the wall's lines (vacancies after)
        std::vector<int> his;                     // wall lines with a record of his, posted a day ago
        const char* text;                         // the line he would post, "" for none yet
        GuardVerdict verdict;
        int64_t wait;
        int count;
    } cases[] = {
        {"interval, a second short", "10 0 0 0", {599}, {}, {}, "", GuardInterval, 1, 0},
        {"interval, just past", "10 0 0 0", {600}, {}, {}, "", GuardAdmit, 0, 0},
        {"interval, the newest post counts", "10 0 0 0", {5000, 60}, {}, {}, "", GuardInterval, 540, 0},
        {"interval over a day is a day", "2000 0 0 0", {86399}, {}, {}, "", GuardInterval, 1, 0},
        {"a post ahead of this clock counts as now", "10 0 0 0", {-3600}, {}, {}, "", GuardInterval, 600, 0},
        {"a post two days ahead counts not", "10 0 0 0", {-2 * 86400}, {}, {}, "", GuardAdmit, 0, 0},
        {"a day's posts, the third a second inside", "0 3 0 0", {86399, 1000, 500}, {}, {}, "", GuardDaily, 1, 3},
        {"a day's posts, the third a day old", "0 3 0 0", {86400, 1000, 500}, {}, {}, "", GuardAdmit, 0, 0},
        {"a day's posts, wait for the limit's oldest", "0 2 0 0", {7200, 3600, 60}, {}, {}, "", GuardDaily, 82800, 3},
        {"share held", "0 0 2 0", {}, {Line("a", "Sam Smith"), Line("b", "Sam Smith")}, {0, 1}, "", GuardShare, 0, 2},
        {"share, one less", "0 0 2 0", {}, {Line("a", "Sam Smith"), Line("b", "Ann")}, {0}, "", GuardAdmit, 0, 0},
        // Without a record a line is its writer's: his name or his alias.
        {"share from the writers", "0 0 2 0", {}, {Line("a", "SAM SMITH"), Line("b", "sammy")}, {}, "", GuardShare,
         0, 2},
        {"share, a record says whose a line is", "0 0 2 0", {}, {Line("a", "Anonymous"), Line("b", "Sammy")}, {0}, "",
         GuardShare, 0, 2},
        {"duplicate, colours, case and blanks aside", "0 0 0 1", {}, {Line("Hello   World", "Ann")}, {}, " hello WORLD",
         GuardDuplicate, 0, 0},
        {"duplicate, one character more", "0 0 0 1", {}, {Line("Hello World", "Ann")}, {}, "Hello World!", GuardAdmit,
         0, 0},
        {"duplicate, not checked before the line is written", "0 0 0 1", {}, {Line("Hello", "Ann")}, {}, "",
         GuardAdmit, 0, 0},
        {"no limits", "0 0 0 0", {1, 2, 3}, {Line("x", "Sam Smith")}, {0}, "x", GuardAdmit, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned interval, perDay, share, dup;
        ASSERT_EQ(std::sscanf(c.ini, "%u %u %u %u", &interval, &perDay, &share, &dup), 4);
        gGuard.PostInterval = uint16_t(interval);
        gGuard.PostsPerDay = uint16_t(perDay);
        gGuard.WallShare = uint16_t(share);
        gGuard.NoDuplicates = uint8_t(dup);
        std::vector<PostRecord> records;
        for (int64_t a : c.ago) records.push_back(MakePostRecord(now - a, Line("gone " + std::to_string(a)), sam));
        OnelinerRecord wall[WallCapacity];
        for (int i = 0; i < 10; ++i) wall[i] = i < int(c.wall.size()) ? c.wall[size_t(i)] : Vacancy();
        for (int i : c.his) records.push_back(MakePostRecord(now - 86400, wall[i], sam));
        OnelinerRecord line = Line(c.text, "Sam Smith");
        const GuardCheck got = CheckPoster(gGuard, sam, records, wall, 10, c.text[0] ? &line : nullptr, now);
        EXPECT_EQ(got.verdict, c.verdict);
        EXPECT_EQ(got.waitSeconds, c.wait);
        EXPECT_EQ(got.count, c.count);
    }
}

// A caller is counted by his real name and by his address, each on its own.
TEST_F(PostsTest, TheNameAndTheAddressEachCount) {
    gGuard.PostInterval = 10;
    const Poster earlier = Who("Sam Smith", "192.0.2.7");
    struct Case {
        Poster now;
        bool refused;
    } cases[] = {
        {Who("Sam Smith", "192.0.2.7"), true},
        {Who("SAM  smith", "198.51.100.1"), true},       // his name, elsewhere
        {Who("Somebody Else", "192.0.2.7"), true},       // another name, his address
        {Who("Somebody Else", "::ffff:192.0.2.7"), true},
        {Who("Somebody Else", "192.0.2.8"), false},
        {Who("Somebody Else", ""), false},
        {Who("Sam Smith", ""), true},
    };
    OnelinerRecord wall[WallCapacity];
    for (auto& l : wall) l = Vacancy();
    const std::vector<PostRecord> records{MakePostRecord(now - 60, Line("x"), earlier)};
    for (const Case& c : cases)
        EXPECT_EQ(CheckPoster(gGuard, c.now, records, wall, 10, nullptr, now).verdict != GuardAdmit, c.refused)
            << c.now.name << " " << int(c.now.address.family);

    // An IPv6 caller by his /64.
    const std::vector<PostRecord> v6{MakePostRecord(now - 60, Line("x"), Who("A", "2001:db8:0:1::10"))};
    EXPECT_EQ(CheckPoster(gGuard, Who("B", "2001:db8:0:1:ffff::2"), v6, wall, 10, nullptr, now).verdict, GuardInterval);
    EXPECT_EQ(CheckPoster(gGuard, Who("B", "2001:db8:0:2::10"), v6, wall, 10, nullptr, now).verdict, GuardAdmit);
}

// Without any record (no file, or one of old nodes), the wall stands for it:
// a line is its writer's, posted at its date and time.
TEST_F(PostsTest, TheWallAloneStandsForMissingRecords) {
    const Poster sam = Who("Sam Smith", "192.0.2.7", "Sammy");
    OnelinerRecord wall[WallCapacity];
    for (auto& l : wall) l = Vacancy();
    wall[3] = Stamped("mine", "Sammy", now, 5);
    wall[4] = Stamped("older", "Sam Smith", now, 60 * 25);
    OnelinerRecord imported = Line("imported", "Sam Smith");
    imported.day = imported.month = imported.year = imported.hour = imported.minute = 0;
    wall[5] = imported;
    gGuard.PostInterval = 10;
    GuardCheck c = CheckPoster(gGuard, sam, {}, wall, 10, nullptr, now);
    EXPECT_EQ(c.verdict, GuardInterval);
    EXPECT_EQ(c.waitSeconds, 300);
    gGuard.PostInterval = 0;
    gGuard.PostsPerDay = 2;   // the line of 25 hours ago and the imported one are not of this day
    EXPECT_EQ(CheckPoster(gGuard, sam, {}, wall, 10, nullptr, now).verdict, GuardAdmit);
    gGuard.PostsPerDay = 0;
    gGuard.WallShare = 3;     // but all three are his lines
    c = CheckPoster(gGuard, sam, {}, wall, 10, nullptr, now);
    EXPECT_EQ(c.verdict, GuardShare);
    EXPECT_EQ(c.count, 3);
    // Vacancy lines are nobody's, whatever a caller calls himself.
    EXPECT_EQ(CheckPoster(gGuard, Who("Unknown"), {}, wall, 10, nullptr, now).verdict, GuardAdmit);
}

TEST_F(PostsTest, TheFileMissingShortOrForeign) {
    const Poster sam = Who("Sam Smith");
    const std::vector<PostRecord> two{MakePostRecord(now - 10, Line("a"), sam), MakePostRecord(now - 5, Line("b"), sam)};
    struct Case {
        const char* what;
        bool present;
        std::string bytes;
        PostsRead read;
        size_t records;
        int left;
    } cases[] = {
        {"missing", false, "", PostsMissing, 0, 0},
        {"empty", true, "", PostsOk, 0, 0},
        {"whole", true, RecordBytes(two), PostsOk, 2, 0},
        {"cut short", true, RecordBytes(two).substr(0, 150), PostsOk, 1, 1},
        {"foreign", true, std::string(200, 'Z'), PostsOk, 0, 3},
        {"one spoilt", true, RecordBytes(two).replace(100, 1, "!"), PostsOk, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        th::Reset();
        BuildFileNames();
        ResetStore();
        if (c.present) th::WriteFile("QAXLINE.PST", c.bytes);
        std::vector<PostRecord> got;
        int left = -1;
        EXPECT_EQ(ReadPostRecords(&got, &left), c.read);
        EXPECT_EQ(got.size(), c.records);
        EXPECT_EQ(left, c.left);
        const std::vector<std::string> logs =
            c.left ? std::vector<std::string>{"QAXLine : QAXLINE.PST had " + std::to_string(c.left) +
                                              " damaged records, they are left out"}
                   : std::vector<std::string>{};
        EXPECT_EQ(th::S().logs, logs);
    }
}

// A file larger than a save ever writes is read only as far as that: a
// flood of junk costs no more than a full file, and says so once.
TEST_F(PostsTest, AFileLargerThanEverWrittenIsReadOnlyToItsBound) {
    const Poster sam = Who("Sam Smith");
    const size_t bound = MaxPostRecords * sizeof(PostRecord);
    struct Case {
        const char* what;
        std::string bytes;
        size_t records;
        int left;
        bool tooLarge;
    } cases[] = {
        {"junk past the bound", std::string(2 * bound + 123, 'Z'), 0, int(MaxPostRecords), true},
        {"records past the bound",
         RecordBytes(std::vector<PostRecord>(MaxPostRecords + 10, MakePostRecord(now - 5, Line("a"), sam))),
         MaxPostRecords, 0, true},
        {"a full file", RecordBytes(std::vector<PostRecord>(MaxPostRecords, MakePostRecord(now, Line("a"), sam))),
         MaxPostRecords, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        th::Reset();
        BuildFileNames();
        ResetStore();
        th::WriteFile("QAXLINE.PST", c.bytes);
        std::vector<PostRecord> got;
        int left = -1;
        EXPECT_EQ(ReadPostRecords(&got, &left), PostsOk);
        EXPECT_EQ(got.size(), c.records);
        EXPECT_EQ(left, c.left);
        std::vector<std::string> errors;
        if (c.tooLarge)
            errors.push_back("QAXLine : QAXLINE.PST is larger than the 1310720 bytes it ever holds, only its first "
                             "16384 records are read");
        EXPECT_EQ(th::S().errorLogs, errors);
    }
}

// The check when the caller picks Add reads the records; the save under the
// lock finds the file unchanged and reads it no more, so the other nodes
// never wait for a read. A file changed meanwhile is read again.
TEST_F(PostsTest, TheRecordsAreReadOnceWhileTheFileStaysTheSame) {
    gGuard.PostsPerDay = 2;
    const Poster sam = Who("Sam Smith");
    th::WriteFile("QAXLINE.PST", RecordBytes({MakePostRecord(now - 60, Line("a"), sam)}));
    auto opens = [] {
        return std::count(th::S().trace.begin(), th::S().trace.end(), std::string("open QAXLINE.PST r"));
    };
    LoadWall();
    EXPECT_EQ(PrecheckPoster(sam).verdict, GuardAdmit);
    PostGuardedLine(Line("b"), sam);
    ASSERT_EQ(CommitWall(), SaveDone);
    EXPECT_EQ(opens(), 1);
    EXPECT_EQ(FileRecords().size(), 2u);

    // Another node's post lands between the check and the save: the save
    // reads the new file and refuses the third post of the day.
    EXPECT_EQ(PrecheckPoster(sam).verdict, GuardDaily);
    th::WriteFile("QAXLINE.PST", RecordBytes({MakePostRecord(now - 60, Line("a"), sam)}));
    EXPECT_EQ(PrecheckPoster(sam).verdict, GuardAdmit);
    th::WriteFile("QAXLINE.PST", RecordBytes({MakePostRecord(now - 60, Line("a"), sam),
                                               MakePostRecord(now - 30, Line("c"), sam)}));
    PostGuardedLine(Line("d"), sam);
    EXPECT_EQ(CommitWall(), SaveRefused);
    EXPECT_EQ(LastRefusal().verdict, GuardDaily);
}

// The save under the lock: a post let through gets its record, one refused
// leaves the wall, the records and the statistics as they were.
TEST_F(PostsTest, AGuardedPostIsJudgedWhenItIsSaved) {
    gGuard.PostInterval = 10;
    const Poster sam = Who("Sam Smith", "192.0.2.7");
    LoadWall();
    const OnelinerRecord first = Line("first", "Sam Smith");
    PostGuardedLine(first, sam);
    QueueStatRecord();
    ASSERT_EQ(CommitWall(), SaveDone);
    const std::vector<PostRecord> records = FileRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(RecordBytes(records), RecordBytes({MakePostRecord(now, first, sam)}));
    const std::string wall = th::ReadFile("QAXLINE.Q22");
    const std::string stats = th::ReadFile("QAXLINE.STF");
    ASSERT_EQ(stats.size(), sizeof(StatRecord));

    // Another node's run for him, 61 seconds on, under another name.
    th::S().virtualMs += 61000;
    ResetStore();
    LoadWall();
    PostGuardedLine(Line("second", "Alias"), Who("Alias", "192.0.2.7"));
    QueueStatRecord();
    EXPECT_EQ(CommitWall(), SaveRefused);
    EXPECT_EQ(LastRefusal().verdict, GuardInterval);
    EXPECT_EQ(LastRefusal().waitSeconds, 539);
    EXPECT_EQ(th::ReadFile("QAXLINE.Q22"), wall);
    EXPECT_EQ(th::ReadFile("QAXLINE.PST"), RecordBytes(records));
    EXPECT_EQ(th::ReadFile("QAXLINE.STF"), stats);
    EXPECT_EQ(WallTexts(10), FileTexts(wall));
    EXPECT_FALSE(WallHasUnsavedChanges());
    EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
    EXPECT_TRUE(SaveLeftovers().empty());

    // With a sysop's change beside it, the change is saved all the same.
    ResetStore();
    LoadWall();
    OnelinerRecord changed = Wall[9];
    CopyToField(changed.writer, sizeof changed.writer, "Sysop");
    ChangeLine(9, changed);
    PostGuardedLine(Line("third", "Sam Smith"), sam);
    EXPECT_EQ(CommitWall(), SaveRefused);
    EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), FileTexts(wall));
    EXPECT_STREQ(Wall[9].writer, "Sysop");
}

// Records go once they are a day old, unless their line is still on the wall.
TEST_F(PostsTest, ARewriteKeepsTheDayAndTheWall) {
    gGuard.PostsPerDay = 5;
    const Poster ann = Who("Ann"), bob = Who("Bob");
    const OnelinerRecord onWall = Line("still here", "Ann");
    std::vector<OnelinerRecord> file = Lines("old", 9);
    file.push_back(onWall);   // a post moves it up one, and it stays
    th::WriteFile("QAXLINE.Q22", Bytes(file));
    const std::vector<PostRecord> before{MakePostRecord(now - 3 * 86400, onWall, ann),
                                         MakePostRecord(now - 2 * 86400, Line("gone"), ann),
                                         MakePostRecord(now - 3600, Line("recent"), ann)};
    th::WriteFile("QAXLINE.PST", RecordBytes(before));
    LoadWall();
    const OnelinerRecord line = Line("new", "Bob");
    PostGuardedLine(line, bob);
    ASSERT_EQ(CommitWall(), SaveDone);
    EXPECT_EQ(RecordBytes(FileRecords()), RecordBytes({before[0], before[2], MakePostRecord(now, line, bob)}));
}

// A records file that can't be read never keeps a caller from posting, and
// is never written over.
TEST_F(PostsTest, AnUnreadableFileIsLeftAndRefusesNothing) {
    gGuard.PostInterval = 10;
    ASSERT_EQ(mkdir(th::Path("QAXLINE.PST").c_str(), 0755), 0);
    LoadWall();
    PostGuardedLine(Line("post"), Who("Sam Smith"));
    EXPECT_EQ(PrecheckPoster(Who("Sam Smith")).verdict, GuardAdmit);
    EXPECT_EQ(CommitWall(), SaveDone);
    EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")).substr(0, 4), "- - ");
    struct stat st;
    ASSERT_EQ(stat(th::Path("QAXLINE.PST").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(th::S().errorLogs,
              std::vector<std::string>{"QAXLine : Can't read QAXLINE.PST (a directory), the limits go by the wall alone"});
}

TEST_F(PostsTest, ARecordThatCannotBeWrittenIsLoggedAndThePostStands) {
    gGuard.PostInterval = 10;
    th::S().faults.push_back({"rename", 2, "", 0, HostErrNoSpace});   // the wall's rename is the first
    LoadWall();
    PostGuardedLine(Line("post"), Who("Sam Smith"));
    EXPECT_EQ(CommitWall(), SaveDone);
    EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")).substr(FileTexts(th::ReadFile("QAXLINE.Q22")).size() - 4), "post");
    EXPECT_FALSE(th::Exists("QAXLINE.PST"));
    EXPECT_TRUE(SaveLeftovers().empty());
    EXPECT_EQ(th::S().errorLogs, std::vector<std::string>{
                                     "QAXLine : Can't write QAXLINE.PST (no space left on the device), the post is not recorded"});
}

}  // namespace
