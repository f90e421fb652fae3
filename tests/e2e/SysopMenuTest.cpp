// Who reaches the sysop's menu through the terminal host: the local console
// does, a telnet caller who came without a drop file does not; and what a
// change made there leaves in the log.
#include "tests/e2e/E2e.h"

namespace {

using namespace e2e;

const char* const kXtraLine = " Xtra Menu   R Replace line   D Delete line   W Change Writer   ENTER Done";
const int kItemCols[4] = {40, 45, 51, 61};   // No, Add, Writers, Stats

struct XtraKey {
    const char* name;
    std::string bytes;
};
const XtraKey kXtraKeys[] = {{"X", "X"}, {"x", "x"}, {"Ctrl-X", "\x18"}};

int Highlighted(const Terminal& t) {
    for (int i = 0; i < 4; ++i)
        if (t.At(kItemCols[i], 24).attr == 0x1F) return i;
    return -1;
}

TEST(E2eXtra, TelnetCallerWithoutADropFileCannotOpenIt) {
    Session run(true);
    std::string wall = ReadAll(run.dir + "QAXLINE.Q22");
    run.StartTelnet({"--stdio", "--telnet"});
    ASSERT_TRUE(run.WaitFor([&] { return run.term.raw.find("Your name: ") != std::string::npos; }));
    run.Send("Remote Caller\r\n");
    ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
    const std::string menuRow = run.term.Row(24);

    // Each key is followed by Right: once the highlight has moved, the key
    // before it has been read and done nothing.
    int item = 0;
    for (const XtraKey& k : kXtraKeys) {
        SCOPED_TRACE(k.name);
        run.Send(k.bytes + "6");
        item = (item + 1) % 4;
        ASSERT_TRUE(run.WaitFor([&] { return Highlighted(run.term) == item; })) << run.term.Dump();
        EXPECT_EQ(run.term.Row(24), menuRow);
        EXPECT_EQ(run.term.raw.find("Xtra Menu"), std::string::npos);
    }
    EXPECT_EQ(run.term.raw.find("Xtra Menu"), std::string::npos);

    run.Send("4\x1b[D\x1b[D");   // back to No
    ASSERT_TRUE(run.WaitFor([&] { return Highlighted(run.term) == 0; })) << run.term.Dump();
    run.Send(std::string("\r\0", 2));
    ASSERT_TRUE(run.WaitExit(5000));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(ReadAll(run.dir + "QAXLINE.Q22"), wall);
}

TEST(E2eXtra, LocalConsoleOpensItWithEachKey) {
    Session run(true);
    std::string wall = ReadAll(run.dir + "QAXLINE.Q22");
    run.StartPty({"--charset", "cp437", "--name", "The Sysop"});
    ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
    const std::string menuRow = run.term.Row(24);

    for (const XtraKey& k : kXtraKeys) {
        SCOPED_TRACE(k.name);
        run.Send(k.bytes);
        ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(24) == kXtraLine; })) << run.term.Dump();
        // White title, light cyan keys, cyan words.
        EXPECT_EQ(run.term.At(2, 24).attr, 0x0F);
        EXPECT_EQ(run.term.At(14, 24).attr, 0x0B);
        EXPECT_EQ(run.term.At(16, 24).attr, 0x03);
        run.Send("\r");   // Done
        ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
        EXPECT_EQ(run.term.Row(24), menuRow);
        EXPECT_EQ(Highlighted(run.term), 0);
    }
    run.Send("\r");
    ASSERT_TRUE(run.WaitExit(5000));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(ReadAll(run.dir + "QAXLINE.Q22"), wall);
}

// A delete from the menu is logged as the shell's commands log theirs, with
// the node and the sysop who made it.
TEST(E2eXtra, ADeleteIsLoggedWithTheNodeAndTheSysop) {
    Session run(true);
    run.StartPty({"--charset", "cp437", "--name", "The Sysop", "--node", "3"});
    ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
    run.Send("X");
    ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(24) == kXtraLine; })) << run.term.Dump();
    run.Send("D");
    ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(24).find("Select a line") != std::string::npos; }))
        << run.term.Dump();
    run.Send("\r");   // the top line
    ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(24).find("Reason :") == 0; })) << run.term.Dump();
    run.Send("spam\r");
    ASSERT_TRUE(run.WaitFor([&] { return run.term.Row(24) == kXtraLine; })) << run.term.Dump();
    run.Send("\r");   // Done
    ASSERT_TRUE(run.WaitFor([&] { return run.MenuShown(); })) << run.term.Dump();
    run.Send("\r");
    ASSERT_TRUE(run.WaitExit(5000));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    const std::string wall = ReadAll(run.dir + "QAXLINE.Q22");
    ASSERT_GE(wall.size(), 80u);
    EXPECT_NE(wall.substr(0, 80).find("(spam)"), std::string::npos);
    const std::string log = ReadAll(run.dir + "QAXLINE.LOG");
    EXPECT_NE(log.find(" node 3  QAXLine : Line 1 deleted from the Xtra menu by The Sysop (reason: spam)\n"),
              std::string::npos)
        << log;
}

}  // namespace
