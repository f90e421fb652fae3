#include "viewers/Macros.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "host/HostData.h"
#include "tests/support/TestHost.h"

namespace {

class Macros : public th::HostTest {
  protected:
    void SetUp() override {
        th::HostTest::SetUp();
        std::memset(&gSettings, 0, sizeof gSettings);
        gSettings.MaxChar = 78;
        gSettings.MacroChar = '|';
        gSettings.AllowMacros = 1;
        th::SetUser("Ann Smith", "Annie", 10, 0x0002);
        th::SetUserField(HostUserCityOffset, HostUserCitySize, "Leeds");
        th::SetUserField(HostUserStateOffset, HostUserStateSize, "Yorks");
        th::SetUserField(HostUserCountryOffset, HostUserCountrySize, "England");
        th::SetUserField(HostUserPhoneOffset, HostUserPhoneSize, "0113-555");
        th::SetUserField(HostUserPasswordOffset, HostUserPasswordSize, "Zq9xw");
        th::S().firstName = "Ann";
        th::S().lastCaller = "Bob Jones";
        std::memset(text, 0x55, sizeof text);
        std::memset(attr, 0x55, sizeof attr);
    }

    // Expands src, whose character k has attribute k + 1.
    std::string Expand(const std::string& src) {
        std::vector<TextAttr> a(src.size() + 1);
        for (size_t k = 0; k < a.size(); ++k) a[k] = TextAttr(k + 1);
        ExpandMacros(src.c_str(), a.data(), text, attr);
        return text;
    }
    std::vector<int> Attrs() const {
        return std::vector<int>(attr, attr + std::strlen(text));
    }

    char text[DisplayBufferSize];
    TextAttr attr[DisplayBufferSize];
};

struct MacroCase {
    const char* src;
    const char* shown;
    std::vector<int> attrs;
};

TEST_F(Macros, EveryCodeForTheReader) {
    const MacroCase cases[] = {
        {"<|n>", "<Ann Smith>", {1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 4}},
        {"|a", "Annie", {1, 1, 1, 1, 1}},
        {"|f", "Ann", {1, 1, 1}},
        {"|c", "Leeds", {1, 1, 1, 1, 1}},
        {"|s", "Yorks", {1, 1, 1, 1, 1}},
        {"|y", "England", {1, 1, 1, 1, 1, 1, 1}},
        {"|#", "0113-555", {1, 1, 1, 1, 1, 1, 1, 1}},
        {"|p", "*****", {1, 1, 1, 1, 1}},
        {"|v!", "Bob Jones!", {1, 1, 1, 1, 1, 1, 1, 1, 1, 3}},
        // Unknown codes, as typed, both in the colour of the MacroChar.
        {"a|N", "a|N", {1, 2, 2}},
        {"|1", "|1", {1, 1}},
        {"| x", "| x", {1, 1, 3}},
        {"|P", "|P", {1, 1}},
        // A code is never expanded twice.
        {"||n", "||n", {1, 1, 3}},
        {"|||n", "||Ann Smith", {1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        // MacroChar last: shown alone.
        {"ab|", "ab|", {1, 2, 3}},
        {"|", "|", {1}},
        {"", "", {}},
        {"plain", "plain", {1, 2, 3, 4, 5}},
    };
    for (const MacroCase& c : cases) {
        SCOPED_TRACE(c.src);
        EXPECT_EQ(Expand(c.src), c.shown);
        EXPECT_EQ(Attrs(), c.attrs);
    }
}

TEST_F(Macros, OffCopiesEveryCharacter) {
    gSettings.AllowMacros = 0;
    EXPECT_EQ(Expand("x|n|"), "x|n|");
    EXPECT_EQ(Attrs(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(Macros, OtherMacroCharacter) {
    gSettings.MacroChar = '~';
    EXPECT_EQ(Expand("|n~n"), "|nAnn Smith");
}

TEST_F(Macros, NameWithABlankKeepsTheMacroColour) {
    th::SetUser("A B", "", 10, 0x0002);
    EXPECT_EQ(Expand("x|ny"), "xA By");
    EXPECT_EQ(Attrs(), (std::vector<int>{1, 2, 2, 2, 4}));
}

TEST_F(Macros, EmptyFieldsVanish) {
    th::SetUser("Ann Smith", "", 10, 0x0002);
    th::SetUserField(HostUserPasswordOffset, HostUserPasswordSize, "");
    th::S().lastCaller = "";
    EXPECT_EQ(Expand("[|a|p|v]"), "[]");
    EXPECT_EQ(Attrs(), (std::vector<int>{1, 8}));
}

TEST_F(Macros, CutAtMaxChar) {
    struct Case {
        int maxChar;
        std::string src;
        std::string shown;
    };
    const Case cases[] = {
        {10, "|n|n|n", "Ann SmithA"},
        {9, "|n|n", "Ann Smith"},
        {5, "abcdefgh", "abcde"},     // stored while MaxChar was larger
        {5, "ab|ncd", "abAnn"},
        {3, "ab|", "ab|"},
        {2, "ab|", "ab"},
        {0, "abc|n", ""},
    };
    for (const Case& c : cases) {
        gSettings.MaxChar = uint8_t(c.maxChar);
        SCOPED_TRACE(c.src);
        std::memset(text, 0x55, sizeof text);
        EXPECT_EQ(Expand(c.src), c.shown);
        EXPECT_EQ(Attrs().size(), c.shown.size());
    }
}

TEST_F(Macros, LongValuesStayInsideTheDisplayBuffer) {
    // 35-character names behind 39 codes would make 1365 characters.
    th::SetUser(std::string(35, 'N'), std::string(35, 'L'), 10, 0x0002);
    th::S().lastCaller = std::string(400, 'V');   // a host item of any length
    std::string src;
    for (int i = 0; i < 39; ++i) src += (i % 2) ? "|v" : "|n";
    ASSERT_EQ(src.size(), 78u);

    for (int maxChar : {78, 79, 200, 255}) {
        gSettings.MaxChar = uint8_t(maxChar);
        auto dst = std::make_unique<char[]>(DisplayBufferSize);
        auto dstAttr = std::make_unique<TextAttr[]>(DisplayBufferSize);
        std::vector<TextAttr> a(src.size(), 0x1E);
        ExpandMacros(src.c_str(), a.data(), dst.get(), dstAttr.get());
        EXPECT_EQ(std::strlen(dst.get()), size_t(maxChar));
        EXPECT_EQ(dstAttr[size_t(maxChar) - 1], 0x1E);
    }
}

TEST_F(Macros, SourceReadNoFurtherThanALineField) {
    // A stored text field without its NUL: 80 bytes on the heap, exactly.
    gSettings.MaxChar = 255;
    auto src = std::make_unique<char[]>(80);
    auto a = std::make_unique<TextAttr[]>(80);
    std::memset(src.get(), 'w', 80);
    std::memset(a.get(), 0x0A, 80);
    ExpandMacros(src.get(), a.get(), text, attr);
    EXPECT_EQ(std::string(text), std::string(80, 'w'));
}

TEST_F(Macros, PasswordIsNeverCopied) {
    gSettings.MaxChar = 255;
    std::memset(text, 0, sizeof text);
    EXPECT_EQ(Expand("|p|p"), "**********");
    for (char secret : std::string("Zq9xw")) EXPECT_EQ(std::memchr(text, secret, sizeof text), nullptr) << secret;
}

}  // namespace
