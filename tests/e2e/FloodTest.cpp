// The flood limits with the real binary: twelve telnet callers from one
// address, each under a name of his own, leave one line; one caller on two
// nodes at the same moment gets one line, and the other node tells him why.
#include <cstdlib>

#include "tests/e2e/E2e.h"

namespace {

using namespace e2e;

constexpr size_t kRec = 191;   // one wall line on disk

const std::string kEnter("\r\0", 2);   // Enter as a telnet client sends it

// The board's settings with lines of the test's after them (the board's own
// limits are commented out, so these are the only ones).
void AddSettings(const Session& board, const std::string& lines) {
    WriteAll(board.dir + "QAXLINE.INI", ReadAll(board.dir + "QAXLINE.INI") + "\n" + lines + "\n");
}

int LinesSaying(const std::string& dir, const std::string& start) {
    const std::string wall = ReadAll(dir + "QAXLINE.Q22");
    int n = 0;
    for (size_t at = 0; at + kRec <= wall.size(); at += kRec)
        if (wall.compare(at, start.size(), start) == 0) ++n;
    return n;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool Reap(Session& run) {
    if (!run.exited && waitpid(run.pid, &run.status, WNOHANG) == run.pid) run.exited = true;
    return run.exited;
}

bool RowHas(const Session& run, int row, const std::string& s) { return run.term.Row(row).find(s) != std::string::npos; }
bool EditorShown(const Session& run) { return RowHas(run, 20, "Current attribute"); }
// The main menu again after a refusal, Add still highlighted.
bool BackOnAdd(const Session& run) {
    const std::string row = run.term.Row(24);
    const size_t add = row.find(" Add ", 20);
    return row.find("Add a oneliner") != std::string::npos && add != std::string::npos &&
           run.term.At(int(add) + 2, 24).attr == 0x1F;
}

// The launcher (socat, say) tells every run where the caller is.
struct CallerAt {
    explicit CallerAt(const char* address) { setenv("SOCAT_PEERADDR", address, 1); }
    ~CallerAt() { unsetenv("SOCAT_PEERADDR"); }
};

// One connection of the flood: a name, Add, and a line if it gets that far.
// True when the line was posted; false when Add turned him away (with what
// row 24 told him in *told).
bool FloodOnce(Session& run, const std::string& name, const std::string& text, std::string* told = nullptr) {
    run.StartTelnet({"--stdio", "--telnet", "--node", "auto"});
    EXPECT_TRUE(run.WaitFor([&] { return run.term.raw.find("Your name: ") != std::string::npos; })) << run.term.Dump();
    run.Send(name + "\r\n");
    EXPECT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
    run.Send("\x1b[C" + kEnter);
    auto refusal = [&] { return RowHas(run, 24, "post again") || RowHas(run, 24, "may not post"); };
    EXPECT_TRUE(run.WaitFor([&] { return RowHas(run, 24, "Post as") || refusal(); })) << run.term.Dump();
    const bool refused = refusal();
    if (refused) {
        if (told) *told = run.term.Row(24);
        else EXPECT_EQ(run.term.Row(24).rfind("You may post again in ", 0), 0u) << run.term.Row(24);
        run.Send(kEnter);
        EXPECT_TRUE(run.WaitFor([&] { return BackOnAdd(run); })) << run.term.Dump();
        run.Send("\x1b[D" + kEnter);   // No
    } else {
        run.Send(kEnter);
        EXPECT_TRUE(run.WaitFor([&] { return EditorShown(run); })) << run.term.Dump();
        run.Send(text + kEnter);
        EXPECT_TRUE(run.WaitFor([&] { return RowHas(run, 24, "[ENTER]"); })) << run.term.Dump();
        run.Send(kEnter);
    }
    EXPECT_TRUE(run.WaitExit(10000));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    return !refused;
}

TEST(E2eFlood, TwelveConnectionsFromOneAddressLeaveOneLine) {
    Session board(true);
    AddSettings(board, "PostInterval = 10");
    CallerAt from("192.0.2.7");
    int posted = 0;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("connection " + std::to_string(i + 1));
        Session run(true, board);
        posted += FloodOnce(run, "Flooder " + std::to_string(i + 1), "FLOOD " + std::to_string(i + 1));
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(LinesSaying(board.dir, "FLOOD "), 1);
    EXPECT_EQ(ReadAll(board.dir + "QAXLINE.Q22").size(), 12 * kRec);
    const std::string log = ReadAll(board.dir + "QAXLINE.LOG");
    EXPECT_EQ(Count(log, "QAXLine : Posted by Flooder 1 from 192.0.2.7\n"), 1) << log;
    EXPECT_EQ(Count(log, "from 192.0.2.7: PostInterval, he may post again in "), 11) << log;
    EXPECT_EQ(ReadAll(board.dir + "QAXLINE.PST").size(), 80u);
}

// socat writes an IPv6 caller in brackets with every group in full: two
// addresses of one /64 are still one caller, whatever their spelling.
TEST(E2eFlood, SocatsCallersInOneIpv6NetworkAreOneCaller) {
    Session board(true);
    AddSettings(board, "PostInterval = 10");
    int posted = 0;
    std::string told;
    const std::pair<const char*, const char*> callers[] = {
        {"First Caller", "[2001:0db8:0001:0002:0000:0000:0000:0007]"},
        {"Second Caller", "[2001:0db8:0001:0002:aaaa:0000:0000:0009]"},
    };
    for (const auto& [name, address] : callers) {
        SCOPED_TRACE(address);
        CallerAt from(address);
        Session run(true, board);
        posted += FloodOnce(run, name, "FROM THE NET", &told);
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(told.rfind("You may post again in 10 minutes.", 0), 0u) << told;
    EXPECT_EQ(LinesSaying(board.dir, "FROM THE NET"), 1);
    const std::string log = ReadAll(board.dir + "QAXLINE.LOG");
    EXPECT_EQ(Count(log, "QAXLine : Posted by First Caller from 2001:db8:1:2::7\n"), 1) << log;
    EXPECT_EQ(Count(log, "Second Caller from 2001:db8:1:2:aaaa::9: PostInterval, he may post again in 10 minutes"), 1) << log;
}

// A ban on an address or a network holds however the launcher spells the
// caller's address: an IPv4 caller on an IPv6 socket, groups with zeros.
TEST(E2eFlood, BansMatchSocatsSpellingOfTheAddress) {
    const struct {
        const char *ban, *address, *logged;
    } cases[] = {
        {"192.0.2.0/24", "[0000:0000:0000:0000:0000:ffff:c000:0207]", "192.0.2.7"},
        {"::1", "[0000:0000:0000:0000:0000:0000:0000:0001]", "::1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        Session board(true);
        WriteAll(board.dir + "QAXLINE.BAN", std::string(c.ban) + "\n");
        CallerAt from(c.address);
        Session run(true, board);
        std::string told;
        EXPECT_FALSE(FloodOnce(run, "Banned Bob", "SPAM", &told));
        if (::testing::Test::HasFailure()) return;
        EXPECT_EQ(told.rfind("Sorry, you may not post on this wall.", 0), 0u) << told;
        EXPECT_EQ(LinesSaying(board.dir, "SPAM"), 0);
        const std::string log = ReadAll(board.dir + "QAXLINE.LOG");
        EXPECT_EQ(Count(log, std::string("QAXLine : Post refused to Banned Bob from ") + c.logged +
                                 ": banned by QAXLINE.BAN line 1\n"),
                  1)
            << log;
    }
}

// Both nodes let him past Add (neither has his post yet); the one that saves
// second finds the other's record under the lock.
TEST(E2eFlood, OneCallerOnTwoNodesAtOnceGetsOneLine) {
    Session board(true);
    AddSettings(board, "PostInterval = 10");
    Session a(true, board), b(true, board);
    Session* runs[2] = {&a, &b};
    std::vector<Session*> both = {&a, &b};
    for (int i = 0; i < 2; ++i)
        runs[i]->StartTelnet({"--stdio", "--telnet", "--name", "Sam Smith", "--node", std::to_string(i + 1)});
    auto all = [&](const std::function<bool(Session&)>& f) { return f(a) && f(b); };
    ASSERT_TRUE(WaitAll(both, [&] { return all([](Session& r) { return r.MenuShown(); }); }));
    for (Session* r : runs) r->Send("\x1b[C" + kEnter);
    ASSERT_TRUE(WaitAll(both, [&] { return all([](Session& r) { return RowHas(r, 24, "Post as"); }); }))
        << a.term.Dump() << b.term.Dump();
    for (Session* r : runs) r->Send(kEnter);
    ASSERT_TRUE(WaitAll(both, [&] { return all([](Session& r) { return EditorShown(r); }); }));
    a.Send("From node one");
    b.Send("From node two");
    ASSERT_TRUE(WaitAll(both, [&] {
        return a.term.Row(22).rfind("From node one", 0) == 0 && b.term.Row(22).rfind("From node two", 0) == 0;
    })) << a.term.Dump() << b.term.Dump();
    a.Send(kEnter);
    b.Send(kEnter);
    auto told = [](Session& r) { return RowHas(r, 24, "You may post again in 10 minutes."); };
    ASSERT_TRUE(WaitAll(both, [&] {
        return (told(a) || RowHas(a, 24, "[ENTER]")) && (told(b) || RowHas(b, 24, "[ENTER]"));
    })) << a.term.Dump() << b.term.Dump();
    ASSERT_TRUE(WaitAll(both, [&] { return told(a) || told(b); }, 5000)) << a.term.Dump() << b.term.Dump();
    Session& refused = told(a) ? a : b;
    Session& poster = told(a) ? b : a;
    EXPECT_FALSE(told(poster));
    EXPECT_EQ(refused.term.At(1, 24).attr, 0x0C);

    // The refused one is back at the main menu; both leave.
    refused.Send(kEnter);
    ASSERT_TRUE(refused.WaitFor([&] { return BackOnAdd(refused); })) << refused.term.Dump();
    refused.Send("\x1b[D" + kEnter);
    poster.Send(kEnter);
    ASSERT_TRUE(WaitAll(both, [&] { return Reap(a) && Reap(b); }, 15000));
    for (Session* r : runs) EXPECT_TRUE(WIFEXITED(r->status) && WEXITSTATUS(r->status) == 0) << r->status;
    EXPECT_EQ(LinesSaying(board.dir, "From node "), 1);
    const std::string log = ReadAll(board.dir + "QAXLINE.LOG");
    EXPECT_EQ(Count(log, "QAXLine : Post refused to Sam Smith: PostInterval, he may post again in 10 minutes\n"), 1)
        << log;
    EXPECT_EQ(Count(log, "QAXLine : User entered a oneliner as Sam Smith\n"), 1) << log;
}

}  // namespace
