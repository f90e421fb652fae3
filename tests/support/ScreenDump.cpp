#include "tests/support/ScreenDump.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace th {

namespace {

std::string TestsPath(const std::string& relative) { return std::string(QAX_TESTS_DIR) + "/" + relative; }

// The glyphs of the 256 CP437 bytes, from support/cp437.tsv (byte, code
// point, glyph); NUL, which has none, shows as the symbol for NUL.
const std::vector<std::string>& Glyphs() {
    static const std::vector<std::string> glyphs = [] {
        std::vector<std::string> g(256);
        g[0] = "\u2400";
        std::ifstream in(TestsPath("support/cp437.tsv"));
        std::string line;
        while (std::getline(in, line)) {
            size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
            if (line.rfind("0x", 0) != 0 || tab1 == std::string::npos || tab2 == std::string::npos) continue;
            unsigned byte = unsigned(std::strtoul(line.c_str() + 2, nullptr, 16));
            std::string glyph = line.substr(tab2 + 1);
            if (byte < 256 && !glyph.empty()) g[byte] = glyph;
        }
        for (const std::string& glyph : g) EXPECT_FALSE(glyph.empty()) << "support/cp437.tsv lacks a glyph";
        return g;
    }();
    return glyphs;
}

std::string Label(int row) { return (row < 10 ? " " : "") + std::to_string(row) + "|"; }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The characters of a UTF-8 line, one string each.
std::vector<std::string> Chars(const std::string& line) {
    std::vector<std::string> out;
    for (size_t i = 0; i < line.size(); ++i) {
        if ((uint8_t(line[i]) & 0xC0) == 0x80 && !out.empty()) out.back() += line[i];
        else out.emplace_back(1, line[i]);
    }
    return out;
}

// A line under a changed row, with '^' under each character that differs.
std::string Marks(const std::string& want, const std::string& got) {
    std::vector<std::string> a = Chars(want), b = Chars(got);
    std::string marks;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        marks += i < a.size() && i < b.size() && a[i] == b[i] ? ' ' : '^';
    return marks;
}

}  // namespace

std::string ScreenDump(const Cell (&screen)[24][80]) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "text\n";
    for (int r = 0; r < 24; ++r) {
        out += Label(r + 1);
        for (const Cell& c : screen[r]) out += Glyphs()[c.ch];
        out += "|\n";
    }
    out += "foreground\n";
    for (int r = 0; r < 24; ++r) {
        out += Label(r + 1);
        for (const Cell& c : screen[r]) out += kHex[c.attr & 0x0F];
        out += "|\n";
    }
    out += "background\n";
    for (int r = 0; r < 24; ++r) {
        out += Label(r + 1);
        for (const Cell& c : screen[r]) out += kHex[c.attr >> 4];
        out += "|\n";
    }
    return out;
}

void ExpectScreen(const std::string& goldenPath) {
    const std::string got = ScreenDump(S().screen);
    const std::string path = TestsPath(goldenPath);
    const char* update = std::getenv("QAX_GOLDEN_UPDATE");
    if (update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << got;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "no golden screen " << path << " (QAX_GOLDEN_UPDATE=1 writes it); the screen is:\n" << got;
        return;
    }
    std::ostringstream want;
    want << in.rdbuf();
    if (want.str() == got) return;

    // The rows that differ, by section: expected, then what the screen has.
    const std::vector<std::string> a = Lines(want.str()), b = Lines(got);
    std::string diff, section;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string& x = i < a.size() ? a[i] : std::string();
        const std::string& y = i < b.size() ? b[i] : std::string();
        if (y.find('|') == std::string::npos) section = y;
        if (x == y) continue;
        diff += section + "\n  want " + x + "\n  got  " + y + "\n       " + Marks(x, y) + "\n";
    }
    ADD_FAILURE() << "the screen differs from " << goldenPath << ":\n" << diff;
}

}  // namespace th
