// The system directory's files when they are not what they should be: a
// wall file that can't be read, each other data file as a FIFO or a
// directory; and a post that lands on a wall another node has just changed.
#include <sys/stat.h>

#include <cstdio>
#include <set>

#include "tests/e2e/E2e.h"

namespace {

using namespace e2e;

constexpr size_t kRec = 191;       // one wall line on disk
constexpr size_t kStatRec = 31;    // one statistics record
constexpr int kWallRows = 12;      // the sample board's NumLines
constexpr int kTopRow = 6;
constexpr int kBottomRow = kTopRow + kWallRows - 1;
constexpr int kWaitMs = 5000;
constexpr uid_t kNobody = 65534;

const std::string kNotSaved = "Sorry, your line could not be saved on the wall.";

bool RowHas(const Terminal& t, int row, const std::string& s) { return t.Row(row).find(s) != std::string::npos; }

// A wall line stands centred in the frame.
bool Centred(const Terminal& t, int row, const std::string& text) {
    return t.Row(row).find(text) == size_t(1 + 39 - int(text.size()) / 2);
}

std::string CString(const std::string& field) { return field.substr(0, field.find('\0')); }

std::vector<std::string> WallTexts(const std::string& wall) {
    std::vector<std::string> out;
    for (size_t at = 0; at + kRec <= wall.size(); at += kRec) out.push_back(CString(wall.substr(at, 80)));
    return out;
}

int Count(const std::string& text, const std::string& s) {
    int n = 0;
    for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 1)) ++n;
    return n;
}

// What stands at a name, a symlink not followed: enough to tell it was
// neither replaced nor written.
std::string Describe(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "nothing";
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    const std::string id = std::string(" mode ") + mode + " inode " + std::to_string(st.st_ino);
    if (S_ISFIFO(st.st_mode)) return "FIFO" + id;
    if (S_ISLNK(st.st_mode)) return "symlink to " + fs::read_symlink(path).string() + id;
    if (S_ISDIR(st.st_mode)) {
        std::set<std::string> inside;
        for (const auto& e : fs::directory_iterator(path))
            inside.insert(e.path().filename().string() + "=" + ReadAll(e.path().string()));
        std::string s = "directory" + id + " holding";
        for (const std::string& e : inside) s += " " + e;
        return s;
    }
    if (S_ISREG(st.st_mode))
        return "file" + id + " of " + std::to_string(st.st_size) + " bytes, changed " +
               std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    return "other";
}

void MakeFifo(const std::string& path) {
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
}

void MakeDirectory(const std::string& path) {
    fs::remove(path);
    fs::create_directory(path);
    WriteAll(path + "/kept", "what was here");
}

void MakeSymlink(const std::string& path, const std::string& to) {
    fs::remove(path);
    fs::create_symlink(to, path);
}

// Waits, bounded, until done holds, and no longer: what the checks look at
// is drawn before what they wait for.
bool Until(Session& run, const std::function<bool()>& done) { return WaitAll({&run}, done, kWaitMs); }

bool EditorShown(const Terminal& t) { return RowHas(t, 20, "Current attribute") && t.At(79, 22).ch == 254; }

// From the main menu: Add, Real, the line, Enter; returns once the enter
// prompt that follows the post is up.
void Post(Session& run, const std::string& text) {
    run.Send("\x1b[C\r");
    ASSERT_TRUE(Until(run, [&] { return RowHas(run.term, 24, "Post as"); })) << run.term.Dump();
    run.Send("\r");
    ASSERT_TRUE(Until(run, [&] { return EditorShown(run.term); })) << run.term.Dump();
    run.Send(text);
    ASSERT_TRUE(Until(run, [&] { return run.term.Row(22).rfind(text, 0) == 0; })) << run.term.Dump();
    run.Send("\r");
    ASSERT_TRUE(Until(run, [&] { return RowHas(run.term, 24, "[ENTER]"); })) << run.term.Dump();
}

// Whatever the run left beside the files it was given: a lock, a temporary.
std::vector<std::string> Leftovers(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name.find(".tmp") != std::string::npos || name.rfind("QAXLINE.BSY", 0) == 0) out.push_back(name);
    }
    return out;
}

// A wall file that is there but can't be read: the run comes up on vacancy
// lines, tells the caller his line was not saved, never touches what is at
// the name, and ends at once on SIGTERM, holding no lock.
TEST(E2eFilesWall, UnreadableWallFileIsNeverReplaced) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
        const char* reason;
        bool denied;   // needs a user the file's permissions apply to
    } cases[] = {
        {"mode 000", [](const std::string& p) { fs::permissions(p, fs::perms::none); }, "permission denied", true},
        {"directory", MakeDirectory, "a directory", false},
        {"FIFO", MakeFifo, "a FIFO", false},
        {"symlink to a device", [](const std::string& p) { MakeSymlink(p, "/dev/zero"); }, "a device or socket", false},
        {"dangling symlink", [](const std::string& p) { MakeSymlink(p, "QAXLINE.GONE"); }, "a symlink to nothing",
         false},
    };
    // A case that fails an assertion ends there; the next still runs.
    auto check = [&](const Case& c) {
        SCOPED_TRACE(c.what);
        Session run(true);
        const std::string path = run.dir + "QAXLINE.Q22";
        const std::string oldWall = ReadAll(path);
        ASSERT_EQ(oldWall.size(), kWallRows * kRec);
        c.make(path);
        if (c.denied && geteuid() == 0) run.RunAs(kNobody, kNobody);
        const std::string before = Describe(path);

        run.StartPty({"--charset", "cp437", "--name", "Odd Wall"});
        ASSERT_TRUE(Until(run, [&] { return run.MenuShown(); })) << run.term.Dump();
        for (int r = kTopRow; r <= kBottomRow; ++r)
            EXPECT_TRUE(Centred(run.term, r, "\xF0 VACANCY \xF0")) << "row " << r << "\n" << run.term.Dump();

        Post(run, "Lost in the wall");
        EXPECT_EQ(run.term.Row(24).rfind(kNotSaved, 0), 0u) << run.term.Dump();
        EXPECT_EQ(run.term.At(1, 24).attr, 0x0C);

        ASSERT_EQ(kill(run.pid, SIGTERM), 0);
        const int64_t start = NowMs();
        ASSERT_TRUE(run.WaitExit(3000)) << "still running after SIGTERM";
        EXPECT_LT(NowMs() - start, 1000);
        EXPECT_TRUE(WIFEXITED(run.status)) << run.status;

        EXPECT_EQ(Describe(path), before);
        if (c.denied) {
            fs::permissions(path, fs::perms::owner_read);
            EXPECT_EQ(ReadAll(path), oldWall);
        }
        EXPECT_EQ(Describe(run.dir + "QAXLINE.GONE"), "nothing") << "a dangling symlink's target was created";
        EXPECT_EQ(Leftovers(run.dir), std::vector<std::string>{});
        EXPECT_EQ(Describe(run.dir + "QAXLINE.STF"), "nothing") << "a line not on the wall was counted";
        const std::string log = ReadAll(run.dir + "QAXLINE.LOG");
        EXPECT_EQ(Count(log, std::string("QAXLine : Can't read QAXLINE.Q22 (") + c.reason +
                                 "), it is left as it is and nothing is saved to it\n"),
                  1)
            << log;
    };
    for (const Case& c : cases) check(c);
}

// Every other data file as a FIFO and as a directory: the run is not held
// up, the post goes onto the wall, the odd thing stays as it was, and the
// log names it.
TEST(E2eFilesOthers, OddDataFilesAreLeftAloneAndLogged) {
    struct File {
        const char* name;
        std::vector<std::string> logged;   // R: the reason
    } files[] = {
        {"QAXLINE.BCF",
         {"Can't read QAXLINE.BCF (R), the settings are compiled from QAXLINE.INI",
          "Can't write QAXLINE.BCF (R), the settings are compiled from QAXLINE.INI"}},
        {"QAXLINE.STF", {"Can't append to QAXLINE.STF (R)"}},
        {"QAXLINE.CEN", {"Can't read QAXLINE.CEN (R), no word is censored"}},
        {"QAXLINE.LOG", {}},   // its lines go to the system's log instead
        {"QAXHOST.LST",
         {"QAXHOST.LST is not a regular file, not read", "QAXHOST.LST is not a regular file, not written"}},
    };
    struct Kind {
        const char* reason;
        void (*make)(const std::string& path);
    } kinds[] = {{"a FIFO", MakeFifo}, {"a directory", MakeDirectory}};
    const std::string line = "Odd files stay odd";
    auto check = [&](const File& f, const Kind& k) {
        SCOPED_TRACE(std::string(f.name) + " as " + k.reason);
        Session run(true);
        const std::string path = run.dir + f.name;
        const std::string oldWall = ReadAll(run.dir + "QAXLINE.Q22");
        k.make(path);
        const std::string before = Describe(path);

        run.StartPty({"--charset", "cp437", "--name", "Odd Filer"});
        ASSERT_TRUE(Until(run, [&] { return run.MenuShown(); })) << run.term.Dump();
        Post(run, line);
        EXPECT_FALSE(RowHas(run.term, 24, kNotSaved)) << run.term.Dump();
        EXPECT_TRUE(Centred(run.term, kBottomRow, line)) << run.term.Dump();
        run.Send("\r");
        const int64_t start = NowMs();
        ASSERT_TRUE(run.WaitExit(3000)) << run.term.Dump();
        EXPECT_LT(NowMs() - start, 1000);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;

        EXPECT_EQ(Describe(path), before);
        const std::string wall = ReadAll(run.dir + "QAXLINE.Q22");
        ASSERT_EQ(wall.size(), kWallRows * kRec);
        EXPECT_EQ(wall.substr(0, (kWallRows - 1) * kRec), oldWall.substr(kRec));
        EXPECT_EQ(CString(wall.substr((kWallRows - 1) * kRec, 80)), line);
        EXPECT_EQ(CString(wall.substr((kWallRows - 1) * kRec + 160, 26)), "Odd Filer");
        if (std::string(f.name) != "QAXLINE.STF") {
            const std::string stats = ReadAll(run.dir + "QAXLINE.STF");
            ASSERT_EQ(stats.size(), kStatRec);
            EXPECT_EQ(CString(stats.substr(0, 26)), "Odd Filer");
        }
        EXPECT_EQ(Leftovers(run.dir), std::vector<std::string>{});
        if (f.logged.empty()) return;   // the log itself: not to be read
        const std::string log = ReadAll(run.dir + "QAXLINE.LOG");
        for (std::string want : f.logged) {
            if (size_t r = want.find("(R)"); r != std::string::npos) want.replace(r + 1, 1, k.reason);
            EXPECT_EQ(Count(log, "QAXLine : " + want + "\n"), 1) << log;
        }
    };
    for (const File& f : files)
        for (const Kind& k : kinds) check(f, k);
}

// A root-only file outside the board, shaped as a wall of lines that say so,
// and a root-only directory a symlink to nothing may lead into.
struct RootOnly {
    std::string dir, secret, made, bytes;
    RootOnly() {
        char tmpl[] = "/tmp/qaxroot.XXXXXX";
        dir = std::string(mkdtemp(tmpl)) + "/";
        chmod(dir.c_str(), 0700);
        secret = dir + "secret";
        made = dir + "made";
        for (int i = 0; i < kWallRows; ++i) {
            std::string text = "Root only " + std::to_string(i), writer = "Root";
            text.resize(80, '\0');
            writer.resize(26, '\0');
            bytes += text + std::string(80, '\x07') + writer + std::string(5, '\0');
        }
        WriteAll(secret, bytes);
        chmod(secret.c_str(), 0600);
    }
    ~RootOnly() { fs::remove_all(dir); }
    // Its bytes, owner and mode, and that nothing was made beside it.
    void ExpectUntouched() const {
        struct stat st;
        ASSERT_EQ(lstat(secret.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(ReadAll(secret), bytes);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"secret"});
    }
};

// A board in nobody's directory, that root runs; its flood limit keeps the
// records file QAXLINE.PST in use.
void MakeNobodysBoard(Session& run) {
    std::string ini = ReadAll(run.dir + "QAXLINE.INI");
    for (const char* key : {"; PostsPerDay = 5", "; LimitSysop = Yes"}) {
        const size_t at = ini.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        ini.erase(at, 2);
    }
    WriteAll(run.dir + "QAXLINE.INI", ini);
    run.RunAs(kNobody, kNobody);
    run.runUid = run.runGid = -1;
}

void PlantLink(const std::string& path, const std::string& to) {
    fs::remove(path);
    fs::create_symlink(to, path);
    ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0);
}

// qaxline --system dir args... as a sysop runs it in his shell: its exit
// status, and what it says on standard error.
int RunTool(const std::string& dir, std::vector<std::string> args, std::string* err) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    args.insert(args.begin(), {QAXLINE_BIN, "--system", dir});
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 2);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        close(pipeFds[0]);
        Session::Exec(args);
    }
    close(pipeFds[1]);
    err->clear();
    char buf[512];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) err->append(buf, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string kUnsafeLink = "a symlink out of the directory or to another owner's file";

// Root runs a board whose directory another user owns (a sysop trying it as
// root): no symlink that user planted leads root anywhere. What it points
// at keeps its bytes, owner and mode, nothing is made through it, the log
// names the file not used, and the caller hears of it when his line is not
// saved.
TEST(E2eFilesLinks, ARootRunFollowsNoSymlinkTheDirectorysOwnerPlanted) {
    if (geteuid() != 0) GTEST_SKIP() << "only root is led by another user's symlink";
    struct Case {
        const char* name;   // PID: the run's process id
        const char* to;     // secret, made (a name in root's directory), or a file beside it
        bool saved;
        std::vector<std::string> logged;
    } cases[] = {
        {"QAXLINE.Q22", "secret", false,
         {"Can't read QAXLINE.Q22 (" + kUnsafeLink + "), it is left as it is and nothing is saved to it"}},
        {"QAXLINE.Q22", "QAXLINE.ROOT", false,
         {"Can't read QAXLINE.Q22 (" + kUnsafeLink + "), it is left as it is and nothing is saved to it"}},
        {"QAXLINE.Q22.tmpPID", "secret", true, {}},
        {"QAXLINE.Q22.tmpPID", "made", true, {}},
        {"QAXLINE.PST", "secret", true,
         {"Can't read QAXLINE.PST (" + kUnsafeLink + "), the limits go by the wall alone"}},
        {"QAXLINE.PST.tmpPID", "secret", true, {}},
        {"QAXLINE.STF", "secret", true, {"Can't append to QAXLINE.STF (" + kUnsafeLink + ")"}},
        {"QAXLINE.STF", "made", true, {"Can't append to QAXLINE.STF (a symlink, not followed)"}},
        {"QAXLINE.BCF", "secret", true,
         {"Can't read QAXLINE.BCF (" + kUnsafeLink + "), the settings are compiled from QAXLINE.INI",
          "Can't write QAXLINE.BCF (a symlink, not followed), the settings are compiled from QAXLINE.INI"}},
        {"QAXLINE.LOG", "secret", true, {}},   // its lines go to the system's log
        {"QAXLINE.LOG", "made", true, {}},
        {"QAXNODE.1", "made", true, {}},
        {"QAXHOST.LST.tmpPID", "secret", true, {}},
    };
    const std::string line = "Root leaves no trail";
    auto check = [&](const Case& c) {
        SCOPED_TRACE(std::string(c.name) + " to " + c.to);
        RootOnly root;
        Session run(true);
        MakeNobodysBoard(run);
        const std::string oldWall = ReadAll(run.dir + "QAXLINE.Q22");
        WriteAll(run.dir + "QAXLINE.ROOT", oldWall);   // root's, in nobody's directory
        const std::string to = std::string(c.to) == "secret" ? root.secret
                               : std::string(c.to) == "made" ? root.made
                                                             : c.to;
        std::string name = c.name;
        const bool perRun = name.find("PID") != std::string::npos;
        if (!perRun) PlantLink(run.dir + name, to);
        const std::string before = perRun ? "" : Describe(run.dir + name);

        run.StartPty({"--charset", "cp437", "--name", "Root Sysop", "--node", "1"});
        if (perRun) PlantLink(run.dir + name.replace(name.find("PID"), 3, std::to_string(run.pid)), to);
        ASSERT_TRUE(Until(run, [&] { return run.MenuShown(); })) << run.term.Dump();
        EXPECT_EQ(run.term.Dump().find("Root only"), std::string::npos) << run.term.Dump();
        Post(run, line);
        EXPECT_EQ(run.term.Row(24).rfind(kNotSaved, 0) == 0, !c.saved) << run.term.Dump();
        // A line not saved leaves him at the menu, free to try again.
        if (c.saved) run.Send("\r");
        else ASSERT_EQ(kill(run.pid, SIGTERM), 0);
        ASSERT_TRUE(run.WaitExit(kWaitMs)) << run.term.Dump();
        EXPECT_TRUE(WIFEXITED(run.status)) << run.status;
        EXPECT_EQ(WEXITSTATUS(run.status), c.saved ? 0 : 3);

        root.ExpectUntouched();
        EXPECT_EQ(ReadAll(run.dir + "QAXLINE.ROOT"), oldWall);
        EXPECT_EQ(Describe(run.dir + name), perRun ? "nothing" : before);
        if (c.saved) {   // else the wall is the link, left as it was
            const std::string wall = ReadAll(run.dir + "QAXLINE.Q22");
            EXPECT_EQ(WallTexts(wall).back(), line);
            EXPECT_EQ(wall.substr(0, wall.size() - kRec), oldWall.substr(kRec));
        }
        EXPECT_EQ(Leftovers(run.dir), std::vector<std::string>{});
        if (name == "QAXLINE.LOG") return;
        const std::string log = ReadAll(run.dir + "QAXLINE.LOG");
        for (const std::string& l : c.logged) EXPECT_EQ(Count(log, "QAXLine : " + l + "\n"), 1) << log;
        if (c.logged.empty()) {
            EXPECT_EQ(log.find("Can't"), std::string::npos) << log;
        }
    };
    for (const Case& c : cases) check(c);
}

// What a sysop may mean stays: nobody's wall kept by a symlink to his own
// file beside it is used, saved, and stays a link.
TEST(E2eFilesLinks, ARootRunKeepsTheOwnersSymlinkedWall) {
    if (geteuid() != 0) GTEST_SKIP() << "the owner and root must differ";
    Session run(true);
    fs::rename(run.dir + "QAXLINE.Q22", run.dir + "wall.q22");
    MakeNobodysBoard(run);
    PlantLink(run.dir + "QAXLINE.Q22", "wall.q22");
    const std::string oldWall = ReadAll(run.dir + "wall.q22");
    run.StartPty({"--charset", "cp437", "--name", "Root Sysop"});
    ASSERT_TRUE(Until(run, [&] { return run.MenuShown(); })) << run.term.Dump();
    EXPECT_TRUE(Centred(run.term, kBottomRow, WallTexts(oldWall).back())) << run.term.Dump();
    Post(run, "Kept in the linked wall");
    EXPECT_FALSE(RowHas(run.term, 24, kNotSaved)) << run.term.Dump();
    run.Send("\r");
    ASSERT_TRUE(run.WaitExit(kWaitMs));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    EXPECT_EQ(fs::read_symlink(run.dir + "QAXLINE.Q22"), "wall.q22");
    EXPECT_EQ(WallTexts(ReadAll(run.dir + "wall.q22")).back(), "Kept in the linked wall");
    struct stat st;
    ASSERT_EQ(lstat((run.dir + "wall.q22").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(Leftovers(run.dir), std::vector<std::string>{});
}

// The sysop's commands in the shell, as root in nobody's directory: a wall
// symlinked out is refused with its reason and exit status 3; a symlinked
// log is not written through, and the change is made.
TEST(E2eFilesLinks, ARootsShellCommandFollowsNoPlantedSymlink) {
    if (geteuid() != 0) GTEST_SKIP() << "only root is led by another user's symlink";
    for (const char* name : {"QAXLINE.Q22", "QAXLINE.LOG"}) {
        SCOPED_TRACE(name);
        RootOnly root;
        Session run(true);
        MakeNobodysBoard(run);
        const std::string oldWall = ReadAll(run.dir + "QAXLINE.Q22");
        PlantLink(run.dir + name, root.secret);
        std::string said;
        const int deleted = RunTool(run.dir, {"--delete", "1"}, &said);
        root.ExpectUntouched();
        if (std::string(name) == "QAXLINE.Q22") {
            EXPECT_EQ(deleted, 3);
            EXPECT_EQ(said, "qaxline: can't read the wall " + run.dir + "QAXLINE.Q22 (" + kUnsafeLink + ")\n");
            EXPECT_TRUE(fs::is_symlink(run.dir + "QAXLINE.Q22"));
        } else {
            EXPECT_EQ(deleted, 0) << said;
            EXPECT_NE(WallTexts(ReadAll(run.dir + "QAXLINE.Q22"))[0], WallTexts(oldWall)[0]);
            EXPECT_TRUE(fs::is_symlink(run.dir + "QAXLINE.LOG"));
        }
        EXPECT_EQ(Leftovers(run.dir), std::vector<std::string>{});
    }
}

// Node B came in before node A posted; B's post is merged with A's line,
// and the wall B sees straight after is the one written.
TEST(E2eFilesNodes, PostShowsTheLineAnotherNodeSavedMeanwhile) {
    Session a(true);
    Session b(true, a);
    const std::string oldWall = ReadAll(a.dir + "QAXLINE.Q22");
    a.StartPty({"--charset", "cp437", "--name", "Ann First", "--node", "1"});
    b.StartPty({"--charset", "cp437", "--name", "Bob Second", "--node", "2"});
    std::vector<Session*> both = {&a, &b};
    ASSERT_TRUE(WaitAll(both, [&] { return a.MenuShown() && b.MenuShown(); }, kWaitMs))
        << a.term.Dump() << b.term.Dump();
    const std::string bFirst = b.term.Dump();

    const std::string first = "First node line", second = "Second node line";
    Post(a, first);
    EXPECT_TRUE(Centred(a.term, kBottomRow, first)) << a.term.Dump();
    ASSERT_EQ(WallTexts(ReadAll(a.dir + "QAXLINE.Q22")).back(), first);
    EXPECT_EQ(bFirst.find(first), std::string::npos);

    Post(b, second);
    EXPECT_FALSE(RowHas(b.term, 24, kNotSaved)) << b.term.Dump();
    EXPECT_TRUE(Centred(b.term, kBottomRow - 1, first)) << b.term.Dump();
    EXPECT_TRUE(Centred(b.term, kBottomRow, second)) << b.term.Dump();
    std::vector<std::string> want = WallTexts(oldWall);
    want.erase(want.begin(), want.begin() + 2);
    want.push_back(first);
    want.push_back(second);
    for (int r = kTopRow; r <= kBottomRow; ++r)
        EXPECT_TRUE(Centred(b.term, r, want[size_t(r - kTopRow)])) << "row " << r << "\n" << b.term.Dump();

    for (Session* r : both) r->Send("\r");
    ASSERT_TRUE(WaitAll(both, [&] {
        for (Session* r : both)
            if (!r->exited && waitpid(r->pid, &r->status, WNOHANG) == r->pid) r->exited = true;
        return a.exited && b.exited;
    }, kWaitMs));
    for (Session* r : both) EXPECT_TRUE(WIFEXITED(r->status) && WEXITSTATUS(r->status) == 0) << r->status;
    const std::string wall = ReadAll(a.dir + "QAXLINE.Q22");
    EXPECT_EQ(WallTexts(wall), want);
    EXPECT_EQ(CString(wall.substr((kWallRows - 2) * kRec + 160, 26)), "Ann First");
    EXPECT_EQ(CString(wall.substr((kWallRows - 1) * kRec + 160, 26)), "Bob Second");
    EXPECT_EQ(Leftovers(a.dir), std::vector<std::string>{});
}

}  // namespace
