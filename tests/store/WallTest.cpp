// The wall file: loading, vacancy lines, the import, saving under the lock.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tests/store/StoreFixture.h"

namespace {

using namespace storetest;

std::vector<std::string> DirFiles() {
    std::vector<std::string> names;
    DIR* d = opendir(th::S().dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool TraceHas(const std::string& entry) {
    const auto& t = th::S().trace;
    return std::find(t.begin(), t.end(), entry) != t.end();
}

using WallTest = StoreTest;

TEST_F(WallTest, FreshSystemIsVacancyLinesAndCreatesNothing) {
    LoadWall();
    // The vacancy line byte for byte: "≡ VACANCY ≡", all attributes dark grey,
    // "Unknown", date and time 0.
    std::string expected = std::string("\xF0 VACANCY \xF0", 11) + std::string(69, '\0') +
                           std::string(80, '\x08') + "Unknown" + std::string(19, '\0') + std::string(5, '\0');
    ASSERT_EQ(expected.size(), sizeof(OnelinerRecord));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Bytes(Wall[i]), expected) << "line " << i;
    for (int i = 10; i < WallCapacity; ++i) EXPECT_EQ(Bytes(Wall[i]), Bytes(OnelinerRecord{})) << "line " << i;
    EXPECT_TRUE(DirFiles().empty());
    EXPECT_TRUE(th::S().logs.empty());

    SaveWall();   // nothing was changed: nothing is written
    EXPECT_TRUE(DirFiles().empty());
}

// Loads a file of so many records (and a few stray bytes), then posts one line
// and saves: what is shown, and what the save writes.
struct LoadCase {
    const char* name;
    int records;
    int strayBytes;
    int numLines;
    const char* shown;     // texts of lines 0 .. min(NumLines, 24) - 1
    const char* saved;     // texts of the file after posting "new"
};

const LoadCase kLoadCases[] = {
    {"seven of ten", 7, 0, 10, "w0 w1 w2 w3 w4 w5 w6 - - -", "w1 w2 w3 w4 w5 w6 - - - new"},
    {"lowered 15 to 10", 15, 0, 10, "w0 w1 w2 w3 w4 w5 w6 w7 w8 w9", "w1 w2 w3 w4 w5 w6 w7 w8 w9 new"},
    {"raised 10 to 15", 10, 0, 15, "w0 w1 w2 w3 w4 w5 w6 w7 w8 w9 - - - - -",
     "w1 w2 w3 w4 w5 w6 w7 w8 w9 - - - - - new"},
    {"partial record at the end", 3, 190, 5, "w0 w1 w2 - -", "w1 w2 - - new"},
    {"NumLines 0", 5, 0, 0, "", ""},
    {"NumLines above capacity", 30, 0, 30,
     "w0 w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 w20 w21 w22 w23",
     "w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 w20 w21 w22 w23 new"},
};

TEST_F(WallTest, LoadsAndSavesNumLinesRecords) {
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.name);
        th::Reset();
        BuildFileNames();
        ResetStore();
        Use(c.numLines);
        auto file = Lines("w", c.records);
        std::string bytes = Bytes(file);
        // A stray tail cut from a record whose date bytes are all set.
        OnelinerRecord tail = Line("tail");
        bytes += Bytes(tail).substr(0, size_t(c.strayBytes));
        th::WriteFile("QAXLINE.Q22", bytes);

        LoadWall();
        int shown = std::min(c.numLines, WallCapacity);
        EXPECT_EQ(WallTexts(shown), c.shown);
        for (int i = 0; i < shown; ++i) {
            OnelinerRecord want = i < c.records ? file[size_t(i)] : Vacancy();
            EXPECT_EQ(Bytes(Wall[i]), Bytes(want)) << "line " << i;
        }
        for (int i = shown; i < WallCapacity; ++i) EXPECT_EQ(Bytes(Wall[i]), Bytes(OnelinerRecord{}));
        if (c.numLines == 0) {
            EXPECT_EQ(th::OpCount("read"), 0);
        }
        EXPECT_EQ(th::ReadFile("QAXLINE.Q22"), bytes) << "loading changed the file";

        PostLine(Line("new"));
        SaveWall();
        std::string saved = th::ReadFile("QAXLINE.Q22");
        EXPECT_EQ(FileTexts(saved), c.saved);
        // A wall of no lines too: its post ends in a save, of an empty file.
        EXPECT_EQ(saved.size(), size_t(shown) * sizeof(OnelinerRecord));
        std::vector<OnelinerRecord> wall(Wall, Wall + shown);
        EXPECT_EQ(saved, Bytes(wall)) << "the wall in memory is what was written";
        EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
        EXPECT_FALSE(th::Exists("QAXLINE.TMP"));
        EXPECT_TRUE(th::S().logs.empty());
    }
}

OldOnelinerRecord Old(const std::string& text) {
    OnelinerRecord r = Line(text, "Old " + text);
    OldOnelinerRecord o;
    std::memcpy(o.text, r.text, sizeof o.text);
    std::memcpy(o.attr, r.attr, sizeof o.attr);
    std::memcpy(o.writer, r.writer, sizeof o.writer);
    return o;
}

TEST_F(WallTest, ImportsTheOldWallFileOnceAndSavesAtOnce) {
    Use(8);
    std::string old;
    for (int i = 0; i < 5; ++i) {
        OldOnelinerRecord o = Old("old" + std::to_string(i));
        old += std::string(reinterpret_cast<const char*>(&o), sizeof o);
    }
    old += "xyz";   // a partial old record is ignored
    th::WriteFile("QAXLINE.Q21", old);

    LoadWall();
    EXPECT_EQ(th::S().logs, std::vector<std::string>{"QAXLine : Importing QAXLINE.Q21"});
    EXPECT_EQ(WallTexts(8), "old0 old1 old2 old3 old4 - - -");
    std::vector<OnelinerRecord> expected;
    for (int i = 0; i < 5; ++i) {
        OnelinerRecord r = Line("old" + std::to_string(i), "Old old" + std::to_string(i));
        r.day = r.month = r.year = r.hour = r.minute = 0;
        expected.push_back(r);
    }
    for (int i = 5; i < 8; ++i) expected.push_back(Vacancy());
    std::string q22 = th::ReadFile("QAXLINE.Q22");
    EXPECT_EQ(q22.size(), 1528u);
    EXPECT_EQ(q22, Bytes(expected));
    EXPECT_EQ(th::ReadFile("QAXLINE.Q21"), old);
    EXPECT_EQ(DirFiles(), (std::vector<std::string>{"QAXLINE.Q21", "QAXLINE.Q22"}));

    // The next run reads the new file and leaves the old one alone.
    th::S().logs.clear();
    th::S().trace.clear();
    ResetStore();
    LoadWall();
    EXPECT_TRUE(th::S().logs.empty());
    EXPECT_FALSE(TraceHas("open QAXLINE.Q21 r"));
    EXPECT_EQ(WallTexts(8), "old0 old1 old2 old3 old4 - - -");
}

TEST_F(WallTest, ImportTakesTheWallAnotherNodeImportedMeanwhile) {
    OldOnelinerRecord o = Old("mine");
    th::WriteFile("QAXLINE.Q21", std::string(reinterpret_cast<const char*>(&o), sizeof o));
    // Another node is saving its import (and a post) when this one gets there.
    PlaceLock(0);
    std::string theirs = Bytes(Lines("theirs", 10));
    th::S().onSleep = [&]() {
        th::WriteFile("QAXLINE.Q22", theirs);
        std::remove(th::Path("QAXLINE.BSY").c_str());
    };
    LoadWall();
    EXPECT_EQ(th::ReadFile("QAXLINE.Q22"), theirs);
    EXPECT_EQ(WallTexts(10), "theirs0 theirs1 theirs2 theirs3 theirs4 theirs5 theirs6 theirs7 theirs8 theirs9");
    EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
}

TEST_F(WallTest, AnUnreadableWallFileIsNotReplacedByTheImport) {
    th::WriteFile("QAXLINE.Q22", Bytes(Lines("w", 10)));
    OldOnelinerRecord o = Old("old");
    th::WriteFile("QAXLINE.Q21", std::string(reinterpret_cast<const char*>(&o), sizeof o));
    th::S().faults.push_back({"open", 1, "QAXLINE.Q22", 0, HostErrDenied});
    LoadWall();
    EXPECT_EQ(WallTexts(10), "- - - - - - - - - -");
    EXPECT_EQ(th::S().logs, std::vector<std::string>{"QAXLine : Can't read QAXLINE.Q22 (permission denied), it is "
                                                     "left as it is and nothing is saved to it"});
    EXPECT_EQ(th::ReadFile("QAXLINE.Q22"), Bytes(Lines("w", 10)));
}

// A new run on an empty board, another node holding the lock.
void StartWithAnotherNodesLock() {
    th::Reset();
    BuildFileNames();
    ResetStore();
    LoadWall();
    th::WriteFile("QAXLINE.BSY", "QAX");
    th::SetMtime("QAXLINE.BSY", HostTimeNow());
}

// A lock file another node holds: the wait polls at its interval until the
// lock is gone, without a message.
TEST_F(WallTest, WaitsWhileAnotherNodeHoldsTheLock) {
    struct Case {
        const char* name;
        bool save;
        uint32_t interval;
    };
    for (Case c : {Case{"start-up", false, 1000}, Case{"save", true, 2000}}) {
        SCOPED_TRACE(c.name);
        StartWithAnotherNodesLock();
        int polls = 0;
        th::S().onSleep = [&]() {
            if (++polls == 3) std::remove(th::Path("QAXLINE.BSY").c_str());
        };
        if (c.save) {
            PostLine(Line("new"));
            SaveWall();
            EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), "- - - - - - - - - new");
        } else {
            WaitWhileLocked(1000);
        }
        EXPECT_EQ(th::S().sleeps, std::vector<uint32_t>(3, c.interval));
        EXPECT_EQ(th::S().virtualMs, 3u * c.interval);
        EXPECT_TRUE(th::S().logs.empty());
        EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
    }
}

// The nodes that find the lock held queue for it: one behind another in the
// queue waits its turn there without watching the lock (a release wakes the
// first waiting node only), watches it in its turn, keeps the turn while it
// writes, and passes it on once its lock is gone. Where no queue can be had
// (something else at its name) every waiting node watches the lock, as
// before.
TEST_F(WallTest, ANodeWatchesTheLockOnlyInItsTurn) {
    struct Case {
        const char* name;
        bool queueUsable;
        std::vector<std::string> watches;
    };
    const std::string bsy = "QAXLINE.BSY";
    for (const Case& c : {Case{"queued", true, {bsy}}, Case{"no queue", false, {bsy, bsy, bsy}}}) {
        SCOPED_TRACE(c.name);
        StartWithAnotherNodesLock();
        const std::string queue = th::Path("QAXLINE.BSQ");
        int ahead = -1;
        if (c.queueUsable) {
            ahead = open(queue.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_EQ(flock(ahead, LOCK_EX), 0);   // the node ahead's turn
        } else {
            ASSERT_EQ(mkdir(queue.c_str(), 0700), 0);
        }
        int polls = 0;
        th::S().onSleep = [&]() {
            ++polls;
            if (polls == 2 && ahead >= 0) close(ahead);   // it took the lock: the turn passes
            if (polls == 3) std::remove(th::Path("QAXLINE.BSY").c_str());
        };
        auto queueFree = [&] {
            const int next = open(queue.c_str(), O_RDWR | O_CLOEXEC);
            const bool free = flock(next, LOCK_EX | LOCK_NB) == 0;
            close(next);
            return free;
        };
        bool freeAtWrite = true;
        th::S().onFileOp = [&](const std::string& op, const std::string& path) {
            if (op == "rename" && path.find("QAXLINE.Q22") != std::string::npos) freeAtWrite = queueFree();
        };
        PostLine(Line("new"));
        SaveWall();
        th::S().onFileOp = nullptr;
        EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), "- - - - - - - - - new");
        EXPECT_EQ(th::S().sleeps, std::vector<uint32_t>(3, 2000));
        EXPECT_EQ(th::S().watches, c.watches);
        if (c.queueUsable) {
            EXPECT_FALSE(freeAtWrite) << "the turn was passed on before the write";
        }
        EXPECT_TRUE(th::S().logs.empty()) << ::testing::PrintToString(th::S().logs);
        if (c.queueUsable) {
            EXPECT_TRUE(queueFree()) << "the turn was not passed on";
            EXPECT_EQ(th::ReadFile("QAXLINE.BSQ"), "");
        }
    }
}

TEST_F(WallTest, SaveHoldsTheLockOnlyAroundTheWrite) {
    th::WriteFile("QAXLINE.Q22", Bytes(Lines("w", 10)));
    LoadWall();
    PostLine(Line("new"));
    th::S().trace.clear();
    SaveWall();
    std::vector<std::string> files;
    for (const auto& t : th::S().trace)
        if (t.rfind("open ", 0) == 0 || t.rfind("rename ", 0) == 0 || t.rfind("remove ", 0) == 0) files.push_back(t);
    const std::string temp = "QAXLINE.Q22.tmp" + std::to_string(getpid());
    EXPECT_EQ(files, (std::vector<std::string>{
                         "open QAXLINE.BSY x",
                         "open QAXLINE.Q22 r",
                         "remove " + temp,        // a dead process's or a planted one: never written through
                         "open " + temp + " x",   // made new, exclusively
                         "rename " + temp + " QAXLINE.Q22",
                         "remove QAXLINE.BSY",
                     }));
    EXPECT_EQ(th::OpCount("sync"), 1);
    EXPECT_EQ(th::OpCount("syncdir"), 1);
    EXPECT_FALSE(th::Exists("QAXLINE.BSY"));
}

TEST_F(WallTest, TheLockFileHoldsQAX) {
    LoadWall();
    PostLine(Line("new"));
    th::S().faults.push_back({"remove", 1, "QAXLINE.BSY"});
    SaveWall();
    EXPECT_EQ(th::ReadFile("QAXLINE.BSY"), "QAX");
    EXPECT_TRUE(LogHas("QAXLine : Can't remove QAXLINE.BSY"));
    EXPECT_EQ(FileTexts(th::ReadFile("QAXLINE.Q22")), "- - - - - - - - - new");
}

TEST_F(WallTest, ARunWithoutNotedChangesLeavesTheWallFileAlone) {
    std::string bytes = Bytes(Lines("w", 10));
    th::WriteFile("QAXLINE.Q22", bytes);
    LoadWall();
    th::S().trace.clear();
    SaveWall();
    EXPECT_TRUE(th::S().trace.empty());
    EXPECT_TRUE(th::S().logs.empty());

    // A change made without telling the store is not written either, but it
    // is not silent.
    Wall[3].writer[0] = 'X';
    SaveWall();
    EXPECT_EQ(th::ReadFile("QAXLINE.Q22"), bytes);
    EXPECT_TRUE(LogHas("QAXLine : The wall changed without a noted change, not saved"));
}

TEST_F(WallTest, ATooLongSystemPathNamesNoFile) {
    std::string path(120, 'p');
    CopyToField(th::S().data.systemPath, sizeof th::S().data.systemPath, (path + "/").c_str());
    BuildFileNames();
    EXPECT_STREQ(WallFileName, "");
    EXPECT_STREQ(LockFileName, "");
    EXPECT_STREQ(StatsFileName, "");
    EXPECT_TRUE(LogHas("QAXLine : System path too long"));
    LoadWall();
    EXPECT_EQ(WallTexts(10), "- - - - - - - - - -");
    PostLine(Line("x"));
    SaveWall();
    EXPECT_TRUE(LogHas("QAXLine : Can't create QAXLINE.BSY (not found), the wall is not saved"));
}

TEST_F(WallTest, FileNamesFollowTheSystemPath) {
    std::string dir = th::S().dir;
    EXPECT_EQ(std::string(WallFileName), dir + "QAXLINE.Q22");
    EXPECT_EQ(std::string(LockFileName), dir + "QAXLINE.BSY");
    EXPECT_EQ(std::string(StatsFileName), dir + "QAXLINE.STF");
}

}  // namespace
