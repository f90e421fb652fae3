// The ban list QAXLINE.BAN: its lines, names with wildcards, addresses and
// networks, and how a caller is matched.
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "config/BanList.h"
#include "tests/support/TestHost.h"

namespace {

class BanListTest : public th::HostTest {};

std::string Hex(const NetAddress& a) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s = std::to_string(a.family) + ":";
    const size_t n = a.family == NetIpv4 ? 4 : 16;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[a.bytes[i] >> 4];
        s += kDigits[a.bytes[i] & 15];
    }
    return s;
}

TEST(IpAddress, IPv4AndIPv6AsTheirBytes) {
    struct Case {
        const char* text;
        const char* bytes;   // family:hex, "" when it is no address
    } cases[] = {
        {"192.0.2.7", "4:c0000207"},
        {"0.0.0.0", "4:00000000"},
        {"255.255.255.255", "4:ffffffff"},
        {"2001:db8::7", "6:20010db8000000000000000000000007"},
        {"::", "6:00000000000000000000000000000000"},
        {"::1", "6:00000000000000000000000000000001"},
        {"1::", "6:00010000000000000000000000000000"},
        {"2001:DB8:0:0:8:800:200C:417A", "6:20010db80000000000080800200c417a"},
        {"1:2:3:4:5:6:7:8", "6:00010002000300040005000600070008"},
        {"64:ff9b::192.0.2.33", "6:0064ff9b0000000000000000c0000221"},
        {"::ffff:192.0.2.7", "4:c0000207"},   // IPv4-mapped: the IPv4 caller
        {"::ffff:c000:207", "4:c0000207"},
        {"256.0.0.1", ""},
        {"1.2.3", ""},
        {"1.2.3.4.5", ""},
        {"01.2.3.4", ""},
        {"1.2.3.4 ", ""},
        {"1..3.4", ""},
        {"1:2:3:4:5:6:7:8:9", ""},
        {"1:2:3:4:5:6:7::8", ""},   // "::" must stand for a group at least
        {"1::2::3", ""},
        {":1::", ""},
        {"1:", ""},
        {"12345::", ""},
        {"fe80::1%eth0", ""},
        {"::1.2.3.4.5", ""},
        {"", ""},
        {"caller.example", ""},
    };
    for (const Case& c : cases) {
        NetAddress a;
        const bool ok = ParseIpAddress(c.text, std::strlen(c.text), &a);
        EXPECT_EQ(ok ? Hex(a) : std::string(), c.bytes) << c.text;
        // The system's own reader takes the same texts as addresses.
        uint8_t bytes[16];
        const bool system = inet_pton(AF_INET, c.text, bytes) == 1 || inet_pton(AF_INET6, c.text, bytes) == 1;
        EXPECT_EQ(ok, system) << c.text;
    }
}

TEST(IpAddress, ACallerIsOneByHisAddressOrHisIPv6Network) {
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7", true},
        {"192.0.2.7", "192.0.2.8", false},
        {"192.0.2.7", "::ffff:192.0.2.7", true},
        {"2001:db8:1:2::7", "2001:db8:1:2:aaaa::9", true},   // one /64
        {"2001:db8:1:2::7", "2001:db8:1:3::7", false},
        {"caller.example", "Caller.Example", true},          // a host name, by its text
        {"caller.example", "other.example", false},
        {"", "", false},                                     // no address is nobody's
        {"192.0.2.7", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SameCaller(CallerNetAddress(c.a), CallerNetAddress(c.b)), c.same) << c.a << " / " << c.b;
}

TEST(FoldText, CaseAndBlanksFolded) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"Sam Smith", "sam smith"},
        {"  SAM   smith  ", "sam smith"},
        {"Sam\tSmith\x1b", "sam smith"},
        {"\x82t\x82", "\x82t\x82"},   // CP437 letters kept as they are
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        char out[FoldedNameSize];
        FoldText(c.in, std::strlen(c.in), out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    char cut[6];
    FoldText("A  B C D", 8, cut, sizeof cut);
    EXPECT_STREQ(cut, "a b c");
}

TEST(BanLine, EntriesCommentsAndBadLines) {
    struct Case {
        std::string line;
        BanLineResult result;
        const char* what;   // the pattern, family:hex/bits, or why it is bad
    } cases[] = {
        {"Spammer", BanLineEntry, "spammer"},
        {"  Evil   Eve  ", BanLineEntry, "evil eve"},
        {"*viagra*", BanLineEntry, "*viagra*"},
        {"Guest?  # any one guest", BanLineEntry, "guest?"},
        {"AC/DC", BanLineEntry, "ac/dc"},   // a name for all its slash
        {"Mr#1", BanLineEntry, "mr#1"},     // a comment follows a blank
        {"1234", BanLineEntry, "1234"},
        {"192.0.2.7", BanLineEntry, "4:c0000207/32"},
        {"198.51.100.0/24", BanLineEntry, "4:c6336400/24"},
        {"10.0.0.0/8\r", BanLineEntry, "4:0a000000/8"},
        {"2001:db8::/32", BanLineEntry, "6:20010db8000000000000000000000000/32"},
        {"2001:db8::7", BanLineEntry, "6:20010db8000000000000000000000007/128"},
        {"::ffff:192.0.2.0/120", BanLineEntry, "4:c0000200/24"},
        {"0.0.0.0/0", BanLineEntry, "4:00000000/0"},
        {"", BanLineNone, ""},
        {"   \t", BanLineNone, ""},
        {"# a comment", BanLineNone, ""},
        {"   # indented", BanLineNone, ""},
        {"300.1.2.3", BanLineBad, "not an IPv4 or IPv6 address"},
        {"10.0.0.*", BanLineBad, "not an IPv4 or IPv6 address"},
        {"1.2.3", BanLineBad, "not an IPv4 or IPv6 address"},
        {"fe80::1%eth0", BanLineBad, "not an IPv4 or IPv6 address"},
        {"10.0.0.0/33", BanLineBad, "not a prefix length after the /"},
        {"2001:db8::/129", BanLineBad, "not a prefix length after the /"},
        {"10.0.0.0/", BanLineBad, "not a prefix length after the /"},
        {"10.0.0.0/08", BanLineBad, "not a prefix length after the /"},
        {"::ffff:192.0.2.0/64", BanLineBad, "an IPv4-mapped network needs a prefix of at least /96"},
        {std::string(36, 'n'), BanLineBad, "longer than a name can be (35 characters)"},
        {std::string(35, 'n'), BanLineEntry, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
        {"Bad\x01Name", BanLineBad, "a control byte in the name"},
        {"\x7f", BanLineBad, "a control byte in the name"},
        {"\xff\xff", BanLineNone, ""},
        {std::string(256, 'x'), BanLineBad, "longer than 255 characters"},
    };
    for (const Case& c : cases) {
        BanEntry e;
        const char* why = nullptr;
        const BanLineResult r = ParseBanLine(c.line.data(), c.line.size(), &e, &why);
        EXPECT_EQ(r, c.result) << c.line;
        std::string got;
        if (r == BanLineBad) got = why ? why : "(no reason)";
        else if (r == BanLineEntry && e.kind == BanName) got = e.pattern;
        else if (r == BanLineEntry) got = Hex(e.net) + "/" + std::to_string(e.bits);
        EXPECT_EQ(got, c.what) << c.line;
    }
}

TEST(BanLine, NamesMatchWithStarsAndQuestionMarks) {
    struct Case {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"sam smith", "sam smith", true},
        {"sam smith", "sam smithers", false},
        {"sam*", "sam smithers", true},
        {"*smith", "sam smith", true},
        {"*smith", "smith", true},
        {"*smith", "smiths", false},
        {"s?m", "sam", true},
        {"s?m", "sm", false},
        {"*a*b*c*", "xaxxbxc", true},
        {"*a*b*c*", "xaxxcxb", false},
        {"*", "", true},
        {"?", "", false},
        {"**?*", "z", true},
    };
    for (const Case& c : cases) EXPECT_EQ(NameMatches(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST_F(BanListTest, ReadsTheFileAndReportsTheLinesItSkips) {
    th::WriteFile("QAXLINE.BAN",
                  "# who may not post\n"
                  "Spammer\n"
                  "\n"
                  "Guest*\r\n"
                  "300.1.2.3\n"
                  "198.51.100.0/24   # a whole network\n"
                  "2001:db8::/32\n"
                  "10.0.0.0/99\n"
                  "Eve");   // no final line end
    struct Report {
        int line;
        std::string why, text;
    };
    std::vector<Report> reports;
    BanList list;
    ASSERT_TRUE(ReadBanList(
        &list,
        [](int line, const char* why, const char* text, void* context) {
            static_cast<std::vector<Report>*>(context)->push_back({line, why, text});
        },
        &reports));
    ASSERT_EQ(list.entries.size(), 5u);
    const int lines[] = {2, 4, 6, 7, 9};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(list.entries[i].line, lines[i]);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].line, 5);
    EXPECT_EQ(reports[0].why, "not an IPv4 or IPv6 address");
    EXPECT_EQ(reports[0].text, "300.1.2.3");
    EXPECT_EQ(reports[1].line, 8);
    EXPECT_EQ(reports[1].why, "not a prefix length after the /");
    EXPECT_TRUE(th::S().logs.empty());
}

TEST_F(BanListTest, NoFileBansNoOneAndOneThatCannotBeReadIsLogged) {
    BanList list;
    EXPECT_FALSE(ReadBanList(&list, nullptr, nullptr));
    EXPECT_TRUE(th::S().logs.empty());
    th::S().faults.push_back({"open", 1, "QAXLINE.BAN", 0, HostErrDenied});
    th::WriteFile("QAXLINE.BAN", "Spammer\n");
    EXPECT_FALSE(ReadBanList(&list, nullptr, nullptr));
    EXPECT_TRUE(list.entries.empty());
    EXPECT_EQ(th::S().errorLogs,
              std::vector<std::string>{"QAXLine : Can't read QAXLINE.BAN (permission denied), no one is banned"});
}

TEST_F(BanListTest, AFileOverItsLimitIsReadUpToIt) {
    std::string text;
    while (text.size() < size_t(BanListMaxBytes)) text += "Spammer\n";
    text += "Late Entry\n";
    th::WriteFile("QAXLINE.BAN", text);
    std::vector<std::string> whys;
    BanList list;
    ASSERT_TRUE(ReadBanList(
        &list, [](int, const char* why, const char*, void* c) { static_cast<std::vector<std::string>*>(c)->push_back(why); },
        &whys));
    EXPECT_EQ(list.entries.size(), size_t(BanListMaxBytes) / 8);
    EXPECT_EQ(whys, std::vector<std::string>{"the file is longer than 1 MiB: the rest is left out"});
}

TEST(BanList, ACallerIsBannedByNameAliasOrNetwork) {
    BanList list;
    const char* lines[] = {"Spammer", "*viagra*", "Guest?", "198.51.100.0/24", "2001:db8:bad::/48", "192.0.2.7"};
    for (const char* l : lines) {
        BanEntry e;
        const char* why;
        ASSERT_EQ(ParseBanLine(l, std::strlen(l), &e, &why), BanLineEntry) << l;
        e.line = int(list.entries.size()) + 1;
        list.entries.push_back(e);
    }
    struct Case {
        const char *name, *alias, *address;
        int line;   // the entry that bans him, 0 for none
    } cases[] = {
        {"SPAMMER", "", "", 1},
        {"  spammer ", "", "", 1},
        {"Sam Smith", "Spammer", "", 1},                 // his alias
        {"Buy Viagra Now", "", "", 2},
        {"Guest1", "", "", 3},
        {"Guest12", "", "", 0},
        {"Sam Smith", "Sammy", "198.51.100.200", 4},
        {"Sam Smith", "Sammy", "198.51.101.1", 0},
        {"Sam Smith", "Sammy", "2001:db8:bad:1::5", 5},
        {"Sam Smith", "Sammy", "2001:db8:bae::5", 0},
        {"Sam Smith", "Sammy", "::ffff:192.0.2.7", 6},
        {"Sam Smith", "Sammy", "192.0.2.8", 0},
        {"Sam Smith", "Sammy", "caller.example", 0},
    };
    for (const Case& c : cases) {
        const Poster who = PosterOf(c.name, std::strlen(c.name), c.alias, std::strlen(c.alias), c.address);
        const BanEntry* e = FindBan(list, who);
        EXPECT_EQ(e ? e->line : 0, c.line) << c.name << " / " << c.alias << " / " << c.address;
    }
}

}  // namespace
