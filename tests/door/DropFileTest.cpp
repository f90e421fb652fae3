// Drop files as BBSes write them, and as they go wrong.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/door/DropFile.h"
#include "tests/support/TestHost.h"

namespace {

std::string Join(const std::vector<std::string>& lines, const std::string& eol = "\r\n") {
    std::string s;
    for (const auto& l : lines) s += l + eol;
    return s;
}

const std::vector<std::string> Door32 = {
    "2", "5", "115200", "Harbour Light BBS v1.2", "42", "Ada Quill", "Quillpen", "50", "37", "1", "3",
};

// A full 52-line DOOR.SYS.
std::vector<std::string> DoorSys52() {
    return {"COM1:", "38400", "8", "2", "N", "Y", "N", "Y", "Y", "Bram Hollow",
            "Easton, PA", "555-0101", "555-0199", "SECRET7", "100", "12", "01/02/26", "2700", "45", "GR",
            "24", "N", "1,2", "1", "12/31/99", "17", "Z", "3", "9", "0",
            "9999", "01/01/70", "C:\\BBS\\", "C:\\BBS\\GEN\\", "Sysop Name", "Bramble", "00:00", "Y", "N", "Y",
            "7", "0", "01/01/26", "10:30", "09:00", "9999", "0", "0", "0", "None",
            "0", "0"};
}

struct Parsed {
    bool ok;
    DropInfo info;
    std::string error;
};

Parsed Parse(const std::string& bytes) {
    Parsed p{};
    char error[256];
    memset(error, 'x', sizeof error);
    p.ok = DropFileParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &p.info, error, sizeof error);
    p.error = error;
    return p;
}

TEST(DropFile, Door32AllLinesReadAlikeWithCrLfAndLf) {
    for (const char* eol : {"\r\n", "\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
        Parsed p = Parse(Join(Door32, eol));
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.error, "");
        const DropInfo& d = p.info;
        EXPECT_EQ(d.format, DropFormatDoor32);
        EXPECT_EQ(d.commType, DropCommSocket);
        EXPECT_EQ(d.commHandle, 5);
        EXPECT_EQ(d.baud, 115200);
        EXPECT_STREQ(d.bbsName, "Harbour Light BBS v1.2");
        EXPECT_EQ(d.userRecord, 42);
        EXPECT_STREQ(d.realName, "Ada Quill");
        EXPECT_STREQ(d.alias, "Quillpen");
        EXPECT_EQ(d.level, 50);
        EXPECT_EQ(d.minutesLeft, 37);
        EXPECT_EQ(d.secondsLeft, -1);
        EXPECT_EQ(d.emulation, 1);
        EXPECT_TRUE(d.ansi);
        EXPECT_EQ(d.node, 3);
        EXPECT_STREQ(d.city, "");
        EXPECT_EQ(d.passwordLength, 0);
    }
}

TEST(DropFile, Door32MissingTrailingLinesGetDefaults) {
    std::vector<std::string> six(Door32.begin(), Door32.begin() + 6);
    Parsed p = Parse(Join(six, "\n"));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_STREQ(p.info.realName, "Ada Quill");
    EXPECT_STREQ(p.info.alias, "");
    EXPECT_EQ(p.info.level, 0);
    EXPECT_EQ(p.info.minutesLeft, -1);
    EXPECT_EQ(p.info.emulation, 1);
    EXPECT_EQ(p.info.node, 0);

    // Blank lines in place of the missing ones read the same, and so does a
    // final line without its line end.
    std::vector<std::string> blanks = six;
    blanks.insert(blanks.end(), {"", "  ", "", "", ""});
    Parsed q = Parse(Join(blanks));
    ASSERT_TRUE(q.ok) << q.error;
    EXPECT_EQ(q.info.minutesLeft, -1);
    EXPECT_EQ(q.info.node, 0);
    Parsed r = Parse(Join(Door32).substr(0, Join(Door32).size() - 2));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.node, 3);
}

TEST(DropFile, Door32NumbersAreTheirLeadingIntegerCappedToTheField) {
    struct Case {
        size_t line;  // 1-based
        std::string text;
        long long want;
        const char* field;
    };
    const Case cases[] = {
        {2, "-1", -1, "handle"},
        {2, "garbage", -1, "handle"},
        {2, "-7", -1, "handle"},
        {2, "99999999999999", -1, "handle"},
        {2, " 12 (socket)", 12, "handle"},
        {3, "-300", 0, "baud"},
        {8, "999999", 65535, "level"},
        {8, "-5", 0, "level"},
        {8, "100 sysop", 100, "level"},
        {8, "abc", 0, "level"},
        {9, "99999", 32767, "minutes"},
        {9, "-3", 0, "minutes"},
        {9, "+20", 20, "minutes"},
        {10, "0", 0, "emulation"},
        {10, "4", 4, "emulation"},
        {11, "70000", 65535, "node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " from '" + c.text + "'");
        std::vector<std::string> lines = Door32;
        lines[c.line - 1] = c.text;
        Parsed p = Parse(Join(lines));
        ASSERT_TRUE(p.ok) << p.error;
        long long got = 0;
        switch (c.line) {
        case 2: got = p.info.commHandle; break;
        case 3: got = p.info.baud; break;
        case 8: got = p.info.level; break;
        case 9: got = p.info.minutesLeft; break;
        case 10: got = p.info.emulation; break;
        case 11: got = p.info.node; break;
        }
        EXPECT_EQ(got, c.want);
    }
    std::vector<std::string> ascii = Door32;
    ascii[9] = "0";
    EXPECT_FALSE(Parse(Join(ascii)).info.ansi);
}

TEST(DropFile, SocketTypeWithHandleMinusOneKeepsNoHandle) {
    std::vector<std::string> lines = Door32;
    lines[1] = "-1";
    Parsed p = Parse(Join(lines));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.info.commType, DropCommSocket);
    EXPECT_EQ(p.info.commHandle, -1);
}

TEST(DropFile, OverlongTextsAreCutToTheirFields) {
    std::vector<std::string> lines = Door32;
    lines[3] = std::string(500, 'B');
    lines[5] = std::string(300, 'N');
    lines[6] = "   " + std::string(100, 'A') + "   ";
    Parsed p = Parse(Join(lines));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(std::string(p.info.bbsName), std::string(DropBbsNameSize - 1, 'B'));
    EXPECT_EQ(std::string(p.info.realName), std::string(HostUserNameSize - 1, 'N'));
    EXPECT_EQ(std::string(p.info.alias), std::string(HostUserAliasSize - 1, 'A'));
    EXPECT_EQ(p.info.level, 50);   // the lines after the long ones still line up

    std::vector<std::string> sys = DoorSys52();
    sys[10] = std::string(80, 'C');
    sys[11] = std::string(40, '5');
    Parsed q = Parse(Join(sys));
    ASSERT_TRUE(q.ok);
    EXPECT_EQ(std::string(q.info.city), std::string(HostUserCitySize - 1, 'C'));
    EXPECT_EQ(std::string(q.info.homePhone), std::string(HostUserPhoneSize - 1, '5'));
}

TEST(DropFile, ControlBytesInTextsBecomeQuestionMarks) {
    std::vector<std::string> lines = Door32;
    lines[5] = std::string("Ada\x1b[2JQ\x07uill", 13);
    lines[6] = std::string("Qu\0ill\tpen\x7f", 11);
    Parsed p = Parse(Join(lines));
    ASSERT_TRUE(p.ok);
    EXPECT_STREQ(p.info.realName, "Ada?[2JQ?uill");
    EXPECT_STREQ(p.info.alias, "Qu?ill?pen?");
    // CP437 letters pass unchanged.
    lines[5] = "J\x94rg M\x81ller";
    EXPECT_STREQ(Parse(Join(lines)).info.realName, "J\x94rg M\x81ller");
}

TEST(DropFile, TheDosEndOfFileByteEndsTheText) {
    std::string bytes = Join(Door32) + "\x1a" + "garbage after the end\r\n";
    Parsed p = Parse(bytes);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.info.node, 3);
    std::vector<std::string> cut(Door32.begin(), Door32.begin() + 8);
    Parsed q = Parse(Join(cut) + "\x1a" + "99\r\n");
    ASSERT_TRUE(q.ok);
    EXPECT_EQ(q.info.minutesLeft, -1);
}

TEST(DropFile, DoorSys52Lines) {
    Parsed p = Parse(Join(DoorSys52()));
    ASSERT_TRUE(p.ok) << p.error;
    const DropInfo& d = p.info;
    EXPECT_EQ(d.format, DropFormatDoorSys);
    EXPECT_EQ(d.commType, DropCommSerial);
    EXPECT_EQ(d.commHandle, -1);
    EXPECT_EQ(d.baud, 38400);
    EXPECT_EQ(d.node, 2);
    EXPECT_STREQ(d.realName, "Bram Hollow");
    EXPECT_STREQ(d.city, "Easton, PA");
    EXPECT_STREQ(d.homePhone, "555-0101");
    EXPECT_STREQ(d.dataPhone, "555-0199");
    EXPECT_EQ(d.passwordLength, 7);
    EXPECT_EQ(d.level, 100);
    EXPECT_EQ(d.secondsLeft, 2700);
    EXPECT_EQ(d.minutesLeft, 45);
    EXPECT_EQ(d.emulation, 1);
    EXPECT_TRUE(d.ansi);
    EXPECT_EQ(d.userRecord, 17);
    EXPECT_STREQ(d.alias, "Bramble");
    EXPECT_STREQ(d.bbsName, "");
    // Nothing of the password is in the record.
    EXPECT_EQ(memmem(&d, sizeof d, "SECRET", 6), nullptr);
}

TEST(DropFile, DoorSys31LinesHasNoAlias) {
    std::vector<std::string> lines = DoorSys52();
    lines.resize(31);
    lines[0] = "COM0:";
    lines[18] = "";   // minutes blank: taken from the seconds
    Parsed p = Parse(Join(lines, "\n"));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.info.commType, DropCommLocal);
    EXPECT_STREQ(p.info.realName, "Bram Hollow");
    EXPECT_STREQ(p.info.alias, "");
    EXPECT_EQ(p.info.userRecord, 17);
    EXPECT_EQ(p.info.minutesLeft, 45);
    EXPECT_TRUE(p.info.ansi);   // GR; line 39 is not there
}

TEST(DropFile, DoorSysGraphicsMode) {
    struct Case {
        const char* mode;
        const char* ansiInNg;
        int emulation;
    } const cases[] = {
        {"GR", "N", 1}, {"NG", "N", 0}, {"NG", "Y", 1}, {"7E", "N", 0},
        {"RIP", "N", 3}, {"gr", "N", 1}, {"", "N", 1}, {"XX", "Y", 1}, {"XX", "N", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + "/" + c.ansiInNg);
        std::vector<std::string> lines = DoorSys52();
        lines[19] = c.mode;
        lines[38] = c.ansiInNg;
        Parsed p = Parse(Join(lines));
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.info.emulation, c.emulation);
        EXPECT_EQ(p.info.ansi, c.emulation >= 1);
    }
}

TEST(DropFile, BadFilesGiveAClearErrorAndAClearedRecord) {
    std::string nuls(40, '\0');
    std::vector<std::string> shortSys = DoorSys52();
    shortSys.resize(9);
    std::vector<std::string> nameless = Door32;
    nameless[5] = " ";
    nameless[6] = "";
    std::vector<std::string> namelessSys = DoorSys52();
    namelessSys[9] = "";
    namelessSys[35] = "";
    std::vector<std::string> badPort = DoorSys52();
    badPort[0] = "COMX:";
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    } const cases[] = {
        {"empty", "", "the drop file is empty"},
        {"blank lines", "\r\n  \r\n\n", "the drop file is empty"},
        {"only an end-of-file byte", "\x1a" "2\r\n5\r\n", "the drop file is empty"},
        {"text", "hello\nworld\n", "not a drop file"},
        {"binary", nuls + "\xff\xfe\x01", "not a drop file"},
        {"number too long for a comm type", "1234567\n5\n1\nB\n1\nName\n", "not a drop file"},
        {"DOOR32.SYS of three lines", "2\r\n5\r\n38400\r\n", "DOOR32.SYS is too short"},
        {"DOOR.SYS of nine lines", Join(shortSys), "DOOR.SYS is too short"},
        {"DOOR.SYS port garbled", Join(badPort), "DOOR.SYS line 1 is not a COMn: port"},
        {"DOOR32.SYS without names", Join(nameless), "names no caller"},
        {"DOOR.SYS without names", Join(namelessSys), "names no caller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p = Parse(c.bytes);
        EXPECT_FALSE(p.ok);
        EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
        EXPECT_EQ(p.info.format, DropFormatNone);
        EXPECT_STREQ(p.info.realName, "");
    }
    // A null error buffer is allowed.
    DropInfo d;
    EXPECT_FALSE(DropFileParse(reinterpret_cast<const uint8_t*>("x"), 1, &d, nullptr, 0));
}

TEST(DropFile, AliasStandsInForABlankRealName) {
    std::vector<std::string> lines = Door32;
    lines[5] = "";
    Parsed p = Parse(Join(lines));
    ASSERT_TRUE(p.ok);
    HostData data{};
    DropInfoToHostData(p.info, &data);
    EXPECT_STREQ(reinterpret_cast<const char*>(data.user + HostUserNameOffset), "Quillpen");
    EXPECT_STREQ(reinterpret_cast<const char*>(data.user + HostUserAliasOffset), "Quillpen");
}

TEST(DropFile, CallerRecordGetsAMaskInPlaceOfThePassword) {
    Parsed p = Parse(Join(DoorSys52()));
    ASSERT_TRUE(p.ok);
    HostData data;
    memset(&data, 0x55, sizeof data);   // old bytes must not survive in the fields
    DropInfoToHostData(p.info, &data);
    const uint8_t* u = data.user;
    auto field = [u](size_t off, size_t size) { return std::string(reinterpret_cast<const char*>(u + off), size); };
    EXPECT_EQ(field(HostUserNameOffset, HostUserNameSize), "Bram Hollow" + std::string(25, '\0'));
    EXPECT_EQ(field(HostUserAliasOffset, HostUserAliasSize), "Bramble" + std::string(29, '\0'));
    EXPECT_EQ(field(HostUserPasswordOffset, HostUserPasswordSize), "*******" + std::string(9, '\0'));
    EXPECT_EQ(field(HostUserCityOffset, HostUserCitySize), "Easton, PA" + std::string(16, '\0'));
    EXPECT_EQ(field(HostUserPhoneOffset, HostUserPhoneSize), "555-0101" + std::string(8, '\0'));
    EXPECT_EQ(u[HostUserLevelOffset], 100);
    EXPECT_EQ(u[HostUserLevelOffset + 1], 0);
    EXPECT_EQ(GetLe16(u + HostUserFlagsOffset), 0x5557);   // 0x0002 added to what was there
    EXPECT_EQ(u[HostUserCountryOffset], 0x55);             // not in a drop file: untouched
    EXPECT_EQ(data.connectSpeed, 38400);
    EXPECT_EQ(memmem(&data, sizeof data, "SECRET", 6), nullptr);

    // A long password gives a full mask; no home phone takes the data phone;
    // a local caller has speed 0.
    std::vector<std::string> lines = DoorSys52();
    lines[0] = "COM0:";
    lines[11] = "";
    lines[13] = std::string(40, 'p');
    Parsed q = Parse(Join(lines));
    ASSERT_TRUE(q.ok);
    DropInfoToHostData(q.info, &data);
    EXPECT_EQ(field(HostUserPasswordOffset, HostUserPasswordSize), std::string(15, '*') + '\0');
    EXPECT_STREQ(reinterpret_cast<const char*>(u + HostUserPhoneOffset), "555-0199");
    EXPECT_EQ(data.connectSpeed, 0);

    lines[13] = "";
    DropInfoToHostData(Parse(Join(lines)).info, &data);
    EXPECT_EQ(field(HostUserPasswordOffset, HostUserPasswordSize), std::string(16, '\0'));
}

class DropFileOnDisk : public th::HostTest {};

TEST_F(DropFileOnDisk, NameFoundWithoutRegardToCaseAndFormatToldByContent) {
    th::WriteFile("Door32.Sys", Join(DoorSys52()));   // DOOR.SYS content under the other name
    DropInfo d;
    char error[256];
    for (const char* name : {"Door32.Sys", "DOOR32.SYS", "door32.sys"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(DropFileRead(th::Path(name).c_str(), &d, error, sizeof error)) << error;
        EXPECT_EQ(d.format, DropFormatDoorSys);
        EXPECT_STREQ(d.realName, "Bram Hollow");
    }
    char found[512];
    ASSERT_TRUE(DropFileFind(th::Path("DOOR32.sys").c_str(), found, sizeof found));
    EXPECT_EQ(std::string(found), th::Path("Door32.Sys"));
    EXPECT_FALSE(DropFileFind(th::Path("DOOR32.sys").c_str(), found, 8));   // too small for the path
}

TEST_F(DropFileOnDisk, ADirectoryIsSearchedForDoor32ThenDoorSys) {
    DropInfo d;
    char error[256];
    std::string dir = th::Path("");
    th::WriteFile("DOOR.SYS", Join(DoorSys52()));
    ASSERT_TRUE(DropFileRead(dir.c_str(), &d, error, sizeof error)) << error;
    EXPECT_EQ(d.format, DropFormatDoorSys);
    th::WriteFile("door32.sys", Join(Door32));
    ASSERT_TRUE(DropFileRead(dir.c_str(), &d, error, sizeof error)) << error;
    EXPECT_EQ(d.format, DropFormatDoor32);
}

TEST_F(DropFileOnDisk, FileErrorsNameThePath) {
    DropInfo d;
    char error[512];
    EXPECT_FALSE(DropFileRead(th::Path("nothere.sys").c_str(), &d, error, sizeof error));
    EXPECT_EQ(std::string(error), "drop file " + th::Path("nothere.sys") + " not found");

    th::WriteFile("big.sys", Join(Door32) + std::string(70000, 'x'));
    EXPECT_FALSE(DropFileRead(th::Path("big.sys").c_str(), &d, error, sizeof error));
    EXPECT_NE(std::string(error).find("too large"), std::string::npos) << error;

    th::WriteFile("short.sys", "1\r\n0\r\n");
    EXPECT_FALSE(DropFileRead(th::Path("short.sys").c_str(), &d, error, sizeof error));
    EXPECT_EQ(std::string(error), "drop file " + th::Path("short.sys") +
                                      ": DOOR32.SYS is too short: it ends before the caller's name (line 6)");

    // A FIFO in the drop file's place is refused, not waited on.
    ASSERT_EQ(mkfifo(th::Path("door32.sys").c_str(), 0600), 0);
    EXPECT_FALSE(DropFileRead(th::Path("door32.sys").c_str(), &d, error, sizeof error));
    EXPECT_FALSE(DropFileRead(th::Path("").c_str(), &d, error, sizeof error));

    // Control bytes in the path do not reach the message raw.
    EXPECT_FALSE(DropFileRead(th::Path("a\x1b[2Jb").c_str(), &d, error, sizeof error));
    EXPECT_EQ(strchr(error, 0x1b), nullptr);
    EXPECT_NE(std::string(error).find("a?[2Jb"), std::string::npos) << error;
}

}  // namespace
