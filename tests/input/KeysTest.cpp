#include "input/Keys.h"

#include <cstring>
#include <utility>
#include <vector>

#include "tests/support/TestHost.h"

namespace {

// A code outside the hook's eight: the test host hands it to the hook, which
// leaves it, so the poll that meets it finds nothing.
constexpr uint16_t kNothing = 0x0100;

class Keys : public th::HostTest {
  protected:
    void SetUp() override {
        th::HostTest::SetUp();
        ResetInput();
        InstallKeyHook();
    }
    void TearDown() override {
        RemoveKeyHook();
        th::HostTest::TearDown();
    }
    static void EmptyPolls(int n) {
        for (int i = 0; i < n; ++i) th::Key(kNothing);
    }
    static long Idles() { return long(th::S().interrupts.size()); }
};

struct SequenceCase {
    std::vector<uint16_t> keys;
    KeyCode expected;
    long polls;    // polls made by the one ReadKey
    long idles;    // idle calls (DOS idle: one interrupt each)
};

TEST_F(Keys, SequencesAndCharacters) {
    const SequenceCase cases[] = {
        {{'a'}, 'a', 1, 1},
        {{0xE1}, 0xFFE1, 1, 1},
        {{0x80}, 0xFF80, 1, 1},
        {{0x7F}, 0x007F, 1, 1},
        {{13}, 13, 1, 1},
        {{27, '[', 'A'}, KeyUp, 3, 2},
        {{27, '[', 'B'}, KeyDown, 3, 2},
        {{27, '[', 'C'}, KeyRight, 3, 2},
        {{27, '[', 'D'}, KeyLeft, 3, 2},
        {{27, '[', 'H'}, KeyHome, 3, 2},
        {{27, '[', 'K'}, KeyEnd, 3, 2},
        {{27, '[', 'R'}, KeyInsert, 3, 2},
        {{27, '[', 'S'}, KeyDelete, 3, 2},
        {{27, '[', 'a'}, 'a', 3, 2},
        {{27, '[', 'Z'}, 'Z', 3, 2},
        {{27, '[', 'E'}, 'E', 3, 2},
        {{27, '[', '1'}, '1', 3, 2},          // parameters are not decoded
        {{27, '[', 27}, 27, 3, 2},
        {{27, '[', 0xE1}, 0xFFE1, 3, 2},
        {{27, 'x'}, 'x', 2, 1},
        {{27, 27}, 27, 2, 1},
        {{27, 0xE1}, 0xFFE1, 2, 1},
        // The rest of a sequence may arrive within the 1000 polls after ESC,
        // with no idle call during them ...
        {{27, kNothing, kNothing, 'x'}, 'x', 4, 1},
        // ... and after ESC "[" the wait is unbounded, idle before each poll.
        {{27, '[', kNothing, kNothing, 'A'}, KeyUp, 5, 4},
        // A hooked key ends the wait after ESC "[", which is dropped.
        {{27, '[', KeyDown}, KeyDown, 3, 2},
        // Empty polls before a key each cost an idle call.
        {{kNothing, kNothing, 'q'}, 'q', 3, 3},
    };
    for (const SequenceCase& c : cases) {
        th::Reset();
        ResetInput();
        InstallKeyHook();
        for (uint16_t k : c.keys) th::Key(k);
        KeyCode got = ReadKey();
        SCOPED_TRACE(::testing::Message() << "case returning 0x" << std::hex << c.expected);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(th::S().polls, c.polls);
        EXPECT_EQ(Idles(), c.idles);
        EXPECT_TRUE(th::S().keys.empty());
        EXPECT_EQ(HookedKeyPending, 0);
    }
}

TEST_F(Keys, LoneEscAfterExactlyThousandEmptyPolls) {
    th::Type("\x1b");
    EXPECT_EQ(ReadKey(), KeyEsc);
    EXPECT_EQ(th::S().polls, 1 + 1000);
    EXPECT_EQ(Idles(), 1);   // only before the poll that brought the ESC

    // A character behind the 1000th empty poll is the next key, not part of
    // the sequence.
    th::Reset();
    ResetInput();
    InstallKeyHook();
    th::Type("\x1b");
    EmptyPolls(1000);
    th::Type("[A");
    EXPECT_EQ(ReadKey(), KeyEsc);
    EXPECT_EQ(ReadKey(), '[');
    EXPECT_EQ(ReadKey(), 'A');

    // One poll earlier it still belongs to the ESC.
    th::Reset();
    ResetInput();
    InstallKeyHook();
    th::Type("\x1b");
    EmptyPolls(999);
    th::Type("[A");
    EXPECT_EQ(ReadKey(), KeyUp);
}

TEST_F(Keys, EscPollsDoNotLookAtTheSlot) {
    // A hooked key arriving during the polls after ESC waits in the slot.
    th::Type("\x1b");
    th::Key(KeyLeft);
    th::Type("x");
    EXPECT_EQ(ReadKey(), 'x');
    EXPECT_EQ(HookedKeyPending, 1);
    EXPECT_EQ(ReadKey(), KeyLeft);
}

TEST_F(Keys, HookedKeyFromTheHost) {
    EXPECT_EQ(th::S().hooksInstalled, 1);
    ASSERT_EQ(th::S().keyHook, &KeyHook);
    th::Key(KeyDown);
    EXPECT_EQ(ReadKey(), KeyDown);
    EXPECT_EQ(th::S().polls, 1);
    EXPECT_EQ(Idles(), 1);
    EXPECT_EQ(HookedKeyPending, 0);

    RemoveKeyHook();
    EXPECT_EQ(th::S().hooksRemoved, 1);
    EXPECT_EQ(th::S().keyHook, nullptr);
    InstallKeyHook();   // TearDown removes it again
}

TEST_F(Keys, SlotHoldsTheLastHookedKey) {
    EXPECT_EQ(KeyHook(KeyUp), 1);
    EXPECT_EQ(KeyHook(KeyDown), 1);
    th::Type("q");
    EXPECT_EQ(ReadKey(), 'q');       // a waiting character goes first
    EXPECT_EQ(HookedKeyPending, 1);
    EXPECT_EQ(ReadKey(), KeyDown);   // Up was replaced
    EXPECT_EQ(HookedKeyPending, 0);
    th::Type("r");
    EXPECT_EQ(ReadKey(), 'r');
}

TEST_F(Keys, HookTakesOnlyTheEightKeys) {
    const uint16_t taken[] = {KeyHome, KeyUp, KeyLeft, KeyRight, KeyEnd, KeyDown, KeyInsert, KeyDelete};
    for (uint16_t k : taken) {
        ResetInput();
        EXPECT_EQ(KeyHook(k), 1);
        EXPECT_EQ(HookedKeyPending, 1);
        EXPECT_EQ(HookedKey, k);
    }
    const uint16_t left[] = {0x3B00 /* F1 */, 0x0041, 0x0000, 0x4801, 0x48FF, 0x4900, 0xFFFF, 0x001B};
    ResetInput();
    KeyHook(KeyEnd);
    for (uint16_t k : left) {
        EXPECT_EQ(KeyHook(k), 0) << k;
        EXPECT_EQ(HookedKeyPending, 1);
        EXPECT_EQ(HookedKey, KeyEnd);
    }
}

TEST_F(Keys, NeverReturnsZero) {
    // An empty key in the slot is no key.
    HookedKeyPending = 1;
    HookedKey = 0;
    EmptyPolls(2);
    th::Type("k");
    EXPECT_EQ(ReadKey(), 'k');
    EXPECT_EQ(th::S().polls, 3);
}

using Calls = std::vector<std::pair<int, uint16_t>>;

TEST_F(Keys, IdleRoutineByOperatingSystem) {
    struct Case {
        uint8_t value;
        Calls calls;   // interrupt number and AX of one idle call
    };
    const Case cases[] = {
        {0, {{0x28, 0}}},
        {1, {{0x2F, 0x1680}}},
        {2, {{0x38, 0x0703}}},
        {3, {{0xF4, 0}}},
        {4, {{0x15, 0x101A}, {0x15, 0x1000}, {0x15, 0x1025}}},
        // Out of range (208 when the key is missing): the DOS idle call.
        {5, {{0x28, 0}}},
        {208, {{0x28, 0}}},
        {255, {{0x28, 0}}},
    };
    for (const Case& c : cases) {
        th::Reset();
        ResetInput();
        SelectIdle(4);   // whatever was chosen before doesn't stay
        SelectIdle(c.value);
        th::S().interrupts.clear();
        ASSERT_NE(IdleRoutine, nullptr);
        IdleRoutine();
        EXPECT_EQ(th::S().interrupts, c.calls) << int(c.value);
    }
}

// The registers each routine sets, whatever the previous call returned in
// its block; DESQview's three calls set only AX.
TEST_F(Keys, IdleRoutinesSetTheirRegisters) {
    th::S().onInterrupt = [](int, HostRegs* out) { *out = HostRegs{0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD, 1, 2, 3, 4}; };
    const HostRegs returned{0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD, 1, 2, 3, 4};
    auto same = [](const HostRegs& a, const HostRegs& b) { return std::memcmp(&a, &b, sizeof a) == 0; };

    IdleInt38();
    IdleInt38();
    ASSERT_EQ(th::S().interruptRegs.size(), 2u);
    for (const HostRegs& r : th::S().interruptRegs) {
        EXPECT_EQ(r.ax, 0x0703);
        EXPECT_EQ(r.bx, 0x0003);
        EXPECT_EQ(r.cx, 0x0000);
        EXPECT_EQ(r.dx, 0x0000);
    }
    EXPECT_EQ(th::S().interruptRegs[1].si, 1);   // the rest as the host left it

    th::S().interruptRegs.clear();
    IdleInt15();
    ASSERT_EQ(th::S().interruptRegs.size(), 3u);
    const uint16_t ax[3] = {0x101A, 0x1000, 0x1025};
    for (int k = 0; k < 3; ++k) {
        HostRegs want = k == 0 ? HostRegs{} : returned;
        want.ax = ax[k];
        EXPECT_TRUE(same(th::S().interruptRegs[size_t(k)], want)) << "call " << k;
    }

    th::S().interruptRegs.clear();
    IdleInt2F();
    IdleInt2F();
    HostRegs want = returned;
    want.ax = 0x1680;
    EXPECT_TRUE(same(th::S().interruptRegs[1], want));
    IdleInt28();
    IdleInt28();
    IdleIntF4();
    IdleIntF4();
    // Routines that set nothing pass on what the host returned last time.
    EXPECT_TRUE(same(th::S().interruptRegs[3], returned));
    EXPECT_TRUE(same(th::S().interruptRegs[5], returned));
}

TEST_F(Keys, DesqviewIdleBeforeEveryPoll) {
    SelectIdle(4);
    EmptyPolls(2);
    th::Type("k");
    EXPECT_EQ(ReadKey(), 'k');
    EXPECT_EQ(th::S().polls, 3);
    Calls expected;
    for (int i = 0; i < 3; ++i) {
        expected.emplace_back(0x15, 0x101A);
        expected.emplace_back(0x15, 0x1000);
        expected.emplace_back(0x15, 0x1025);
    }
    EXPECT_EQ(th::S().interrupts, expected);
}

TEST_F(Keys, ResetKeysEmptiesTheSlotAndSetsADefaultIdle) {
    KeyHook(KeyUp);
    SelectIdle(2);
    ResetInput();
    EXPECT_EQ(HookedKeyPending, 0);
    th::Type("z");
    EXPECT_EQ(ReadKey(), 'z');
    EXPECT_EQ(th::S().interrupts, (Calls{{0x28, 0}}));
}

}  // namespace
