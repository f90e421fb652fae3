// Helpers for whole runs of the plug-in on the test host.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "store/Stats.h"
#include "store/Wall.h"
#include "tests/support/TestHost.h"

namespace flowtest {

// Columns of the sample INI's menus (th::BaseIni).
constexpr int kMenuPos[4] = {40, 45, 51, 61};
constexpr int kAddPos[4] = {30, 37, 45, 52};
constexpr TextAttr kHigh = 0x1F;

// A poll that finds no key: the end of what was typed ahead.
inline void Gap() { th::Key(0); }

// From the first menu read to a line handed back by the editor: Add, then
// `moves` steps right in the add menu, Enter, the text, Enter.
inline void PostKeys(int moves, const std::string& text) {
    Gap();
    th::Type("6\r");
    for (int i = 0; i < moves; ++i) th::Type("6");
    th::Type("\r");
    th::Type(text);
    th::Type("\r");
}

// The one item of a menu on row 24 drawn in the highlight colour, or -1
// when none or more than one is.
inline int Highlighted(size_t shot, const int (&pos)[4]) {
    int found = -1;
    for (int i = 0; i < 4; ++i) {
        if (th::ShotAt(shot, pos[i], 24).attr != kHigh) continue;
        if (found >= 0) return -1;
        found = i;
    }
    return found;
}

// Row 24 with texts placed at 1-based columns, trailing blanks dropped.
inline std::string RowWith(std::initializer_list<std::pair<int, std::string>> parts) {
    std::string row(80, ' ');
    for (const auto& [col, text] : parts) row.replace(size_t(col - 1), text.size(), text);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

inline std::string MainMenuRow() {
    return RowWith({{2, "Add a oneliner ?"}, {40, " No "}, {45, " Add "}, {51, " Writers "}, {61, " Stats "}});
}

inline std::string AddMenuRow() {
    return RowWith({{2, "Post as :"}, {30, " Real "}, {37, " Alias "}, {45, " Anon "}, {52, " Exit "}});
}

inline OnelinerRecord Line(const std::string& text, const std::string& writer, TextAttr attr = 0x07) {
    OnelinerRecord r{};
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.text, text.data(), text.size() < 79 ? text.size() : 79);
    std::memset(r.attr, attr, sizeof r.attr);
    std::memcpy(r.writer, writer.data(), writer.size() < 25 ? writer.size() : 25);
    r.day = 1;
    r.month = 2;
    r.year = 99;
    r.hour = 3;
    r.minute = 4;
    return r;
}

inline std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// A wall file of lines "Line 0", "Line 1", ... by "W0", "W1", ...
inline std::vector<OnelinerRecord> WriteWall(int count) {
    std::vector<OnelinerRecord> lines;
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        lines.push_back(Line("Line " + std::to_string(i), "W" + std::to_string(i), TextAttr(0x02 + i)));
        bytes += Bytes(&lines.back(), sizeof(OnelinerRecord));
    }
    th::WriteFile("QAXLINE.Q22", bytes);
    return lines;
}

inline std::vector<OnelinerRecord> ReadWall() {
    std::string bytes = th::ReadFile("QAXLINE.Q22");
    std::vector<OnelinerRecord> lines(bytes.size() / sizeof(OnelinerRecord));
    if (!lines.empty()) std::memcpy(lines.data(), bytes.data(), lines.size() * sizeof(OnelinerRecord));
    return lines;
}

inline StatRecord Stat(const std::string& writer, uint8_t day, uint8_t month, uint8_t year, uint8_t kind) {
    StatRecord r{};
    std::memcpy(r.writer, writer.data(), writer.size() < 25 ? writer.size() : 25);
    r.day = day;
    r.month = month;
    r.year = year;
    r.postKind = kind;
    return r;
}

inline std::vector<StatRecord> ReadStats() {
    std::string bytes = th::ReadFile("QAXLINE.STF");
    std::vector<StatRecord> records(bytes.size() / sizeof(StatRecord));
    if (!records.empty()) std::memcpy(records.data(), bytes.data(), records.size() * sizeof(StatRecord));
    return records;
}

// The sample INI without one of its keys (a flag is on whenever its key is
// there, whatever it says).
inline void WriteIniWithout(const std::string& key, const std::string& overrides = "") {
    std::string ini = th::BaseIni(overrides), out;
    size_t start = 0;
    while (start < ini.size()) {
        size_t end = ini.find('\n', start);
        if (end == std::string::npos) end = ini.size() - 1;
        std::string line = ini.substr(start, end - start + 1);
        if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() ||
            (line[key.size()] != ' ' && line[key.size()] != '='))
            out += line;
        start = end + 1;
    }
    th::WriteFile("QAXLINE.INI", out);
}

// Index of the first trace entry that starts with prefix, or -1.
inline int TraceAt(const std::string& prefix) {
    const auto& t = th::S().trace;
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].compare(0, prefix.size(), prefix) == 0) return int(i);
    return -1;
}

inline bool HungUp() { return TraceAt("hangup") >= 0; }

}  // namespace flowtest
