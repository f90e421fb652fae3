// doc/formats.md against the records themselves: each table marked
// <!-- layout: NAME --> lists the record's fields in order, each at its
// offset with its size, and ends where the record does.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "store/Posts.h"
#include "store/Stats.h"
#include "store/Wall.h"

namespace {

struct Field {
    std::string name;
    size_t offset, size;
};

struct Layout {
    const char* name;
    size_t size;
    std::vector<Field> fields;
};

#define F(type, member) Field{#member, offsetof(type, member), sizeof(type::member)}

std::vector<Layout> Layouts() {
    return {
        {"OnelinerRecord", sizeof(OnelinerRecord),
         {F(OnelinerRecord, text), F(OnelinerRecord, attr), F(OnelinerRecord, writer), F(OnelinerRecord, day),
          F(OnelinerRecord, month), F(OnelinerRecord, year), F(OnelinerRecord, hour), F(OnelinerRecord, minute)}},
        {"OldOnelinerRecord", sizeof(OldOnelinerRecord),
         {F(OldOnelinerRecord, text), F(OldOnelinerRecord, attr), F(OldOnelinerRecord, writer)}},
        {"StatRecord", sizeof(StatRecord),
         {F(StatRecord, writer), F(StatRecord, day), F(StatRecord, month), F(StatRecord, year),
          F(StatRecord, altChars), F(StatRecord, postKind)}},
        {"PostRecord", sizeof(PostRecord),
         {F(PostRecord, mark), F(PostRecord, check), F(PostRecord, time), F(PostRecord, line), F(PostRecord, family),
          F(PostRecord, zero), F(PostRecord, address), F(PostRecord, name)}},
        {"Settings", sizeof(Settings),
         {F(Settings, CacheMark), F(Settings, IniDate), F(Settings, IniTime), F(Settings, NumLines),
          F(Settings, MaxChar), F(Settings, MinChar), F(Settings, StartX), F(Settings, StartY), F(Settings, ShowMode),
          F(Settings, MinFadeSpeed), F(Settings, LDelay), F(Settings, RewardTime), F(Settings, AnonStr),
          F(Settings, Level2Add), F(Settings, LevelXtra), F(Settings, DefaultColorMode),
          F(Settings, DefaultFadePalette), F(Settings, DefaultAttr), F(Settings, AllowMacros),
          F(Settings, StripDigits), F(Settings, CensorMode), F(Settings, StripChar), F(Settings, StatsAfterAdd),
          F(Settings, NoBlink), F(Settings, AliasMode), F(Settings, AltUpperCase), F(Settings, AltLowerCase),
          F(Settings, AltCharSet), F(Settings, MenuPos), F(Settings, MenuNorm), F(Settings, MenuHigh),
          F(Settings, PromptText), F(Settings, PromptPos), F(Settings, CursorPos), F(Settings, DefaultSel),
          F(Settings, AddMenuPos), F(Settings, AddMenuNorm), F(Settings, AddMenuHigh), F(Settings, AddPromptText),
          F(Settings, AddPromptPos), F(Settings, AddCursorPos), F(Settings, AddDefaultSel), F(Settings, MaxDigits),
          F(Settings, AllowRealName), F(Settings, AllowAlias), F(Settings, AllowAnonymous), F(Settings, FadeColor),
          F(Settings, ArrowString), F(Settings, OperatingSystem), F(Settings, StatsDateColor),
          F(Settings, StatsNumberColor), F(Settings, StatsPercentDigitsColor), F(Settings, StatsPercentOtherColor),
          F(Settings, GraphChar), F(Settings, GraphEmptyColor), F(Settings, GraphFullColor),
          F(Settings, GraphNameColor), F(Settings, GraphNumberColor), F(Settings, GraphPercentDigitsColor),
          F(Settings, GraphPercentOtherColor), F(Settings, GraphTextColor), F(Settings, EnterPrompt),
          F(Settings, WriterLine), F(Settings, WriterDateColor), F(Settings, WriterTimeColor),
          F(Settings, WriterNameColor), F(Settings, DeletedString), F(Settings, DeletedReasonColor),
          F(Settings, MacroChar)}},
    };
}

#undef F

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The rows of the table after the marker: offset, size and field name.
std::vector<Field> TableAfter(const std::string& page, const std::string& marker, bool* found) {
    std::vector<Field> rows;
    const size_t at = page.find(marker);
    *found = at != std::string::npos;
    if (!*found) return rows;
    std::istringstream in(page.substr(at + marker.size()));
    std::string line;
    std::getline(in, line);   // the rest of the marker's line
    bool header = true;
    while (std::getline(in, line) && !line.empty() && line[0] == '|') {
        if (header || line.rfind("|---", 0) == 0) {
            header = false;
            continue;
        }
        std::vector<std::string> cells;
        std::stringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|') && cells.size() < 3;) cells.push_back(Trim(cell));
        if (cells.size() < 3) continue;
        std::string name = cells[2];
        if (name.size() > 2 && name.front() == '`' && name.back() == '`') name = name.substr(1, name.size() - 2);
        rows.push_back(Field{name, size_t(std::stoul(cells[0])), size_t(std::stoul(cells[1]))});
    }
    return rows;
}

TEST(FormatsDoc, EachLayoutIsTheRecordItself) {
    std::ifstream in(QAX_FORMATS_DOC);
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    ASSERT_FALSE(page.empty()) << QAX_FORMATS_DOC << " can't be read";
    for (const Layout& layout : Layouts()) {
        bool found = false;
        const std::vector<Field> rows = TableAfter(page, std::string("<!-- layout: ") + layout.name + " -->", &found);
        EXPECT_TRUE(found) << "no layout of " << layout.name << " in " << QAX_FORMATS_DOC;
        EXPECT_EQ(rows.size(), layout.fields.size()) << layout.name << ": rows against fields";
        size_t end = 0;
        for (size_t i = 0; i < rows.size() && i < layout.fields.size(); ++i) {
            const Field& want = layout.fields[i];
            EXPECT_EQ(rows[i].name, want.name) << layout.name << " row " << i + 1;
            EXPECT_EQ(rows[i].offset, want.offset) << layout.name << "." << want.name << ": offset";
            EXPECT_EQ(rows[i].size, want.size) << layout.name << "." << want.name << ": size";
            end = rows[i].offset + rows[i].size;
        }
        EXPECT_EQ(end, layout.size) << layout.name << ": the table ends at byte " << end;
    }
}

}  // namespace
