// How a run that can't do its work ends: its exit status, the reason on a
// standard error that is not the caller's connection (and never on his), the
// caller's own short text; and the files a root run makes, which the
// service's user must go on writing.
#include <sys/stat.h>

#include <algorithm>
#include <iostream>

#include "tests/e2e/E2e.h"
#include "tests/support/DevLog.h"
#include "tests/support/Drain.h"

namespace {

using namespace e2e;

constexpr uid_t kNobody = 65534;
constexpr int kWaitMs = 5000;
constexpr size_t kStatRec = 31;   // one statistics record

// Where the run's standard error goes.
enum ErrorsTo { ErrorsToPipe, ErrorsToCallersSocket, ErrorsToCallersTerminal };

void RemoveNumLines(Session& run) {
    std::string ini = ReadAll(run.dir + "QAXLINE.INI");
    const size_t at = ini.find("\nNumLines");
    ASSERT_NE(at, std::string::npos);
    WriteAll(run.dir + "QAXLINE.INI", ini.erase(at, ini.find('\n', at + 1) - at));
}

// A system directory the run may read but not make files in: as root the
// run is made another user's, for whom the root-owned directory is closed.
void MakeUnwritable(Session& run) {
    ASSERT_EQ(chmod(run.dir.c_str(), geteuid() == 0 ? 0755 : 0555), 0);
    if (geteuid() == 0) run.runUid = run.runGid = int(kNobody);
}

TEST(E2eErrors, UnusableSettingsOrDirectoryEndWithStatusThree) {
    struct Case {
        const char* what;
        void (*spoil)(Session& run);
        const char* told;      // what the caller sees
        bool waitsForEnter;
        const char* reason;    // after "qaxline: " (a run refused takes no node), with the system
                               // directory after "directory "
    } cases[] = {
        {"no QAXLINE.INI", [](Session& run) { fs::remove(run.dir + "QAXLINE.INI"); },
         "*ERROR* : QAXLINE.INI is missing !  -  Hit [ENTER]", true, "QAXLINE.INI missing !"},
        {"no NumLines", RemoveNumLines, "Configuration error (QAXLINE.INI)  -  Hit [ENTER]", true,
         "Configuration error (QAXLINE.INI): the required key NumLines is missing"},
        {"a directory it can't write", MakeUnwritable, "Sorry, the oneliner wall can't be used right now.",
         false, "Can't create files in the system directory "},
    };
    auto check = [](const Case& c, ErrorsTo to) {
        SCOPED_TRACE(std::string(c.what) + (to == ErrorsToPipe            ? ", errors to a pipe"
                                            : to == ErrorsToCallersSocket ? ", errors on the caller's socket"
                                                                          : ", errors on the caller's terminal"));
        Session run(true);
        c.spoil(run);
        std::string reason = c.reason;
        if (reason.back() == ' ') reason += run.dir + " (permission denied), no session is run";
        int err[2];
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        const std::vector<std::string> args = {"--charset", "cp437", "--name", "Err Caller"};
        if (to == ErrorsToCallersTerminal) {
            run.StartPty(args);
        } else {
            std::vector<std::string> stdio = args;
            stdio.push_back("--stdio");
            run.StartStdio(stdio, to == ErrorsToPipe ? err[1] : Session::ErrorsOnCaller);
        }
        close(err[1]);
        ASSERT_TRUE(run.WaitFor([&] { return run.term.raw.find(c.told) != std::string::npos; }, kWaitMs))
            << run.term.raw;
        if (c.waitsForEnter) run.Send("\r");
        ASSERT_TRUE(run.WaitExit(kWaitMs));
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 3) << run.status;
        EXPECT_EQ(th::Drain(err[0]), to == ErrorsToPipe ? "qaxline: " + reason + "\n" : "");
        close(err[0]);
        // A run refused leaves no file of its own behind.
        for (const char* name : {"QAXLINE.LOG", "QAXNODE.1", "QAXHOST.LST"})
            EXPECT_FALSE(fs::exists(run.dir + name)) << name;
        // The caller sees his text and nothing of what the sysop is told.
        EXPECT_EQ(run.term.raw.find("qaxline"), std::string::npos) << run.term.raw;
        EXPECT_EQ(run.term.raw.find(reason), std::string::npos) << run.term.raw;
        chmod(run.dir.c_str(), 0755);
    };
    for (const Case& c : cases)
        for (ErrorsTo to : {ErrorsToPipe, ErrorsToCallersSocket, ErrorsToCallersTerminal}) check(c, to);
}

// A --log that names the system directory however it is spelt is held like
// the default one: a refused run writes no log there.
TEST(E2eErrors, ALogInTheSystemDirectoryUnderAnotherSpellingIsHeldToo) {
    Session run(true);
    fs::remove(run.dir + "QAXLINE.INI");
    run.StartStdio({"--charset", "cp437", "--name", "Err Caller", "--stdio", "--log", run.dir + "./QAXLINE.LOG"});
    ASSERT_TRUE(run.WaitFor([&] { return run.term.raw.find("QAXLINE.INI is missing") != std::string::npos; }, kWaitMs))
        << run.term.raw;
    run.Send("\r");
    ASSERT_TRUE(run.WaitExit(kWaitMs));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 3) << run.status;
    EXPECT_FALSE(fs::exists(run.dir + "QAXLINE.LOG"));
}

// The names in a directory.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A telnet caller of a board without QAXLINE.INI is told so before he is
// asked his name, and the run leaves the directory as it found it: no log,
// no node file, no last caller. The reason goes to standard error and to
// the system's log (read from a /dev/log of the test's own where the system
// lets it make one).
TEST(E2eErrors, ARunRefusedForItsSettingsWritesNothingIntoTheDirectory) {
    std::string why;
    bool skip = false;
    int devLog = -1;
    th::PrivateDevUndo undo;
    undo.made = th::PrivateDev(&why, &skip, true);
    if (undo.made) devLog = th::BindDevLog(&why);
    if (devLog < 0) std::cout << "[ note ] the system's log is not looked at: " << why << "\n";
    Session run(true);
    fs::remove(run.dir + "QAXLINE.INI");
    const std::vector<std::string> before = Names(run.dir);
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    run.StartTelnet({"--stdio", "--telnet"}, kClientOptions, err[1]);
    close(err[1]);
    const std::string told = "*ERROR* : QAXLINE.INI is missing !  -  Hit [ENTER]";
    ASSERT_TRUE(run.WaitFor([&] { return run.term.raw.find(told) != std::string::npos; }, kWaitMs)) << run.term.raw;
    EXPECT_EQ(run.term.raw.find("Your name"), std::string::npos) << run.term.raw;
    run.Send("\r\n");
    ASSERT_TRUE(run.WaitExit(kWaitMs));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 3) << run.status;
    EXPECT_EQ(run.term.raw.find("Your name"), std::string::npos) << run.term.raw;
    EXPECT_EQ(Names(run.dir), before);
    EXPECT_EQ(th::Drain(err[0]), "qaxline: QAXLINE.INI missing !\n");
    close(err[0]);
    if (devLog < 0) return;
    std::vector<std::string> logged;
    for (std::string datagram; th::Datagram(devLog, logged.empty() ? kWaitMs : 0, &datagram);) {
        th::SyslogLine line;
        ASSERT_TRUE(th::ParseSyslog(datagram, &line, run.pid)) << datagram;
        logged.push_back(line.priority + line.message);
    }
    close(devLog);
    EXPECT_EQ(logged, std::vector<std::string>{"<11>node ?  QAXLine : QAXLINE.INI missing !"});
}

TEST(E2eErrors, ASocketThatIsNotOpenIsNoConnection) {
    Session run(true);
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    run.StartStdio({"--socket", "99", "--name", "Err Caller"}, err[1]);
    close(err[1]);
    ASSERT_TRUE(run.WaitExit(kWaitMs));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << run.status;
    EXPECT_EQ(th::Drain(err[0]), "qaxline: --socket 99 is not an open descriptor\n");
    close(err[0]);
}

// A run as root in a system directory that belongs to the service's user
// gives every file it makes to that user and group, with the umask's mode;
// the service's next run goes on posting, logging and counting.
TEST(E2eFilesOwners, FilesARootRunMakesStayTheServiceUsers) {
    if (geteuid() != 0) GTEST_SKIP() << "only root makes files for another user";
    auto post = [](Session& run, const std::string& name, const std::string& text) {
        run.runUmask = 002;
        run.StartPty({"--charset", "cp437", "--name", name});
        ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); }, kWaitMs)) << run.term.Dump();
        run.Send("\x1b[C\r");
        ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(24).find("Post as") != std::string::npos; }, kWaitMs));
        run.Send("\r");
        ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(20).find("Current attribute") != std::string::npos; },
                                kWaitMs));
        run.Send(text);
        ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(22).rfind(text, 0) == 0; }, kWaitMs)) << run.term.Dump();
        run.Send("\r");
        ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(24).find("[ENTER]") != std::string::npos; }, kWaitMs));
        run.Send("\r");
        ASSERT_TRUE(run.WaitExit(kWaitMs));
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    };
    Session root(true);
    fs::remove(root.dir + "QAXLINE.Q22");   // the root run makes a new wall
    root.RunAs(kNobody, kNobody);
    root.runUid = root.runGid = -1;         // but runs as root itself
    post(root, "Root Sysop", "Posted by root");
    for (const char* name : {"QAXLINE.LOG", "QAXHOST.LST", "QAXLINE.STF", "QAXLINE.BCF", "QAXLINE.Q22"}) {
        struct stat st;
        ASSERT_EQ(lstat((root.dir + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_uid, kNobody) << name;
        EXPECT_EQ(st.st_gid, kNobody) << name;
        EXPECT_EQ(st.st_mode & 07777, 0664u) << name;
    }

    Session service(true, root);
    service.runUid = service.runGid = int(kNobody);
    post(service, "Service User", "Posted by the service");
    EXPECT_EQ(ReadAll(root.dir + "QAXLINE.STF").size(), 2 * kStatRec);
    EXPECT_EQ(ReadAll(root.dir + "QAXHOST.LST"), "Service User\n");
    const std::string log = ReadAll(root.dir + "QAXLINE.LOG");
    EXPECT_NE(log.find("QAXLine : User entered a oneliner as Root Sysop\n"), std::string::npos) << log;
    EXPECT_NE(log.find("QAXLine : User entered a oneliner as Service User\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Can't"), std::string::npos) << log;
    const std::string wall = ReadAll(root.dir + "QAXLINE.Q22");
    EXPECT_NE(wall.find("Posted by the service"), std::string::npos);
    EXPECT_NE(wall.find("Posted by root"), std::string::npos);
}

}  // namespace
