// --export html and html-list: the pages' markup read as cells, and the
// pages headless Chromium renders, read back from its screenshots (the
// frame, the colours of chosen cells, a blink, a box glyph, a line's writer
// on focus; in a desktop's and a phone's window) and from its DOM (the
// title; no element, attribute or script came from the wall).
#include <png.h>
#include <sys/wait.h>

#include <map>
#include <set>

#include "tests/app/ToolTest.h"

namespace {

using namespace tooltest;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The VGA colours the page uses for the cells looked at.
constexpr Rgb kBlack{0, 0, 0}, kBlue{0, 0, 0xAA}, kGreen{0, 0xAA, 0}, kRed{0xAA, 0, 0};
constexpr Rgb kYellow{0xFF, 0xFF, 0x55}, kCyan{0x55, 0xFF, 0xFF}, kMagenta{0xFF, 0x55, 0xFF};

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Rgb At(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return Rgb{p[0], p[1], p[2]};
    }
};

bool ReadPng(const std::string& path, Image* image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGB;
    image->width = int(png.width);
    image->height = int(png.height);
    image->rgb.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr) != 0;
}

// Headless Chromium on a page of files (no network, a profile of its own),
// for --screenshot=FILE or --dump-dom; -1 when it is not installed.
int Chromium(const std::string& work, const std::string& page, const std::string& what, int virtualMs,
             const std::string& stdoutFile, int run = 0, const std::string& window = "900,400") {
    if (std::system("command -v chromium >/dev/null 2>&1") != 0) return -1;
    const std::string profile = work + "profile" + std::to_string(virtualMs) + what.substr(2, 4) +
                                std::to_string(run) + window.substr(0, window.find(','));
    std::string command = "timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run "
                          "--disable-background-networking --disable-component-update --disable-sync "
                          "--user-data-dir=" + profile + " " + what + " --window-size=" + window + " "
                          "--virtual-time-budget=" + std::to_string(virtualMs);
    if (geteuid() == 0) command += " --no-sandbox";   // the sandbox will not start as root
    command += " file://" + page + " >" + (stdoutFile.empty() ? "/dev/null" : stdoutFile) + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The box of the pixels in any of colours, within the rows y0 to y1 or in
// the whole image.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool Empty() const { return x1 < 0; }
};
Box BoxOfRows(const Image& image, int y0, int y1, std::initializer_list<Rgb> colours) {
    Box box;
    for (int y = y0; y <= y1 && y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (Rgb c : colours)
                if (image.At(x, y) == c) {
                    box.x0 = std::min(box.x0, x);
                    box.y0 = std::min(box.y0, y);
                    box.x1 = std::max(box.x1, x);
                    box.y1 = std::max(box.y1, y);
                }
    return box;
}
Box BoxOf(const Image& image, std::initializer_list<Rgb> colours) {
    return BoxOfRows(image, 0, image.height - 1, colours);
}
int Count(const Image& image, const Box& box, Rgb colour) {
    int n = 0;
    for (int y = box.y0; y <= box.y1; ++y)
        for (int x = box.x0; x <= box.x1; ++x) n += image.At(x, y) == colour;
    return n;
}
// Nearer to a than to b.
bool Nearer(Rgb p, Rgb a, Rgb b) {
    auto d = [](Rgb u, Rgb v) {
        return (u.r - v.r) * (u.r - v.r) + (u.g - v.g) * (u.g - v.g) + (u.b - v.b) * (u.b - v.b);
    };
    return d(p, a) < d(p, b);
}

// The elements of a serialized DOM: each tag's name and attribute names;
// quoted attribute values are skipped, whatever they hold.
struct Element {
    std::string name;
    std::vector<std::string> attributes;
};
std::vector<Element> Elements(const std::string& dom) {
    std::vector<Element> found;
    size_t i = 0;
    while ((i = dom.find('<', i)) != std::string::npos) {
        ++i;
        if (i < dom.size() && (dom[i] == '/' || dom[i] == '!')) continue;
        Element e;
        while (i < dom.size() && (std::isalnum(uint8_t(dom[i])) || dom[i] == '-'))
            e.name += char(std::tolower(uint8_t(dom[i++])));
        while (i < dom.size() && dom[i] != '>') {
            while (i < dom.size() && std::isspace(uint8_t(dom[i]))) ++i;
            std::string attribute;
            while (i < dom.size() && !std::isspace(uint8_t(dom[i])) && dom[i] != '=' && dom[i] != '>')
                attribute += dom[i++];
            if (!attribute.empty()) e.attributes.push_back(attribute);
            if (i < dom.size() && dom[i] == '=') {
                ++i;
                const char quote = dom[i];
                if (quote == '"' || quote == '\'') i = dom.find(quote, i + 1) + 1;
                else
                    while (i < dom.size() && !std::isspace(uint8_t(dom[i])) && dom[i] != '>') ++i;
            }
        }
        found.push_back(e);
    }
    return found;
}

// The grid of the main screen's page as a reader of its markup finds it:
// the text of its pre, row by row, one cell per character, each with the
// colour classes, the wall line (aria-describedby) and aria-hidden of the
// spans around it; the writer and date of each line (its class w span) by
// id, apart from the cells.
struct PageCell {
    std::string glyph, classes, line;
    bool hidden = false;
};
struct PageGrid {
    std::vector<std::vector<PageCell>> rows;
    std::map<std::string, std::string> notes;
};
std::string Attribute(const std::string& tag, const std::string& name) {
    const size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    const size_t from = at + name.size() + 3;
    return tag.substr(from, tag.find('"', from) - from);
}
PageGrid GridOf(const std::string& html) {
    PageGrid grid;
    const size_t begin = html.find("<pre>") + 5, end = html.find("</pre>");
    std::vector<std::string> open;   // the tags of the spans around
    grid.rows.emplace_back();
    for (size_t i = begin; i < end;) {
        if (html[i] == '<') {
            const size_t close = html.find('>', i);
            const std::string tag = html.substr(i, close - i + 1);
            if (tag == "</span>") open.pop_back();
            else open.push_back(tag);
            i = close + 1;
            continue;
        }
        std::string ch;
        if (html[i] == '&') {
            const size_t semi = html.find(';', i);
            const std::string entity = html.substr(i, semi - i + 1);
            ch = entity == "&amp;" ? "&" : entity == "&lt;" ? "<" : entity == "&gt;" ? ">"
                 : entity == "&quot;" ? "\"" : entity == "&#39;" ? "'" : "?" + entity;
            i = semi + 1;
        } else {
            do ch += html[i++];
            while (i < end && (uint8_t(html[i]) & 0xC0) == 0x80);
        }
        PageCell cell;
        std::string note;
        for (const std::string& tag : open) {
            if (Attribute(tag, "class") == "w") note = Attribute(tag, "id");
            else if (!Attribute(tag, "class").empty() && Attribute(tag, "class") != "l") cell.classes = Attribute(tag, "class");
            if (!Attribute(tag, "aria-describedby").empty()) cell.line = Attribute(tag, "aria-describedby");
            cell.hidden = cell.hidden || Attribute(tag, "aria-hidden") == "true";
        }
        cell.glyph = ch;
        if (!note.empty()) grid.notes[note] += ch;
        else if (ch == "\n") grid.rows.emplace_back();
        else grid.rows.back().push_back(cell);
    }
    if (grid.rows.back().empty()) grid.rows.pop_back();
    return grid;
}
// The glyphs of cells from..to-1 of a row.
std::string Glyphs(const std::vector<PageCell>& row, size_t from, size_t to) {
    std::string text;
    for (size_t c = from; c < to && c < row.size(); ++c) text += row[c].glyph;
    return text;
}

class Html : public ToolTest {
  protected:
    // A screenshot at virtualMs of virtual time that shows the phase of the
    // blink wanted. The moment the animation starts is not quite fixed in
    // virtual time (it moves a little when the machine is busy), so a shot
    // that caught the other phase is taken again, a few times at most.
    bool ShotOfPhase(const std::string& page, int virtualMs, bool (*wanted)(const Image&), Image* image) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const std::string png = dir + "shot" + std::to_string(virtualMs) + "-" + std::to_string(attempt) + ".png";
            if (Chromium(dir, page, "--screenshot=" + png, virtualMs, "", attempt) != 0) return false;
            if (!ReadPng(png, image)) return false;
            if (wanted(*image)) return true;
        }
        ADD_FAILURE() << "five shots at " << virtualMs << " ms caught the other phase of the blink";
        return false;
    }

    // A bright yellow on blue cell, a blinking yellow one on green, a run of
    // CP437 double lines (a box's edge) in light cyan on red, and lines and
    // a writer that are markup.
    void WriteSample() {
        WriteIni("NumLines = 5");
        WriteWall({
            Record("\xDB\xDB\xDB\xDB" "A", {0x1E}, "Ann"),
            Record("\xDB\xDB\xDB\xDB", {0xAE}, "Bob"),
            Record(std::string(12, '\xCD'), {0x4B}, "Cy"),
            Record("<script>alert(1)</script>", {0x07}, "\"><img src=x onerror=f()>"),
            Record("\"><img src=x onerror=alert(3)><b>&amp;", {0x07}, "<svg onload=alert(4)>", {0, 0, 0, 0, 0}),
        });
    }
};

// Every character that came from the wall or the screen file is text on
// the page, on the main screen's page and the list's.
TEST_F(Html, EveryCharacterFromTheWallIsEscaped) {
    WriteSample();
    Write("QLMAIN.ANS", "\x1b[1;31m<script>alert(5)</script><iframe src=x>&amp;\r\n");
    for (const char* style : {"html", "html-list"}) {
        SCOPED_TRACE(style);
        const Result r = Tool({"--export", style});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("<script"), std::string::npos);
        EXPECT_EQ(r.out.find("<img"), std::string::npos);
        EXPECT_EQ(r.out.find("<svg"), std::string::npos);
        EXPECT_EQ(r.out.find("<iframe"), std::string::npos);
        EXPECT_EQ(r.out.find("<b>"), std::string::npos);
        EXPECT_NE(r.out.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
        EXPECT_NE(r.out.find("&quot;&gt;&lt;img src=x onerror=alert(3)&gt;&lt;b&gt;&amp;amp;"), std::string::npos);
        EXPECT_NE(r.out.find("> by &quot;&gt;&lt;img src=x onerror=f()&gt;, 2026-12-22 10:30</span>"),
                  std::string::npos);
        EXPECT_NE(r.out.find("> by &lt;svg onload=alert(4)&gt;, no date</span>"), std::string::npos);
        if (std::string(style) == "html") {
            EXPECT_NE(r.out.find("&lt;script&gt;alert(5)&lt;/script&gt;&lt;iframe src=x&gt;&amp;amp;"),
                      std::string::npos);
        }
        // Standalone: no script, nothing fetched, and a policy that allows neither.
        for (size_t at = r.out.find("src="); at != std::string::npos; at = r.out.find("src=", at + 1))
            EXPECT_TRUE(r.out.substr(at - 8, 8) == "&lt;img " || r.out.substr(at - 11, 11) == "&lt;iframe ")
                << at;
        EXPECT_NE(r.out.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""), std::string::npos);
        EXPECT_EQ(r.out.find("http:"), std::string::npos);
        EXPECT_EQ(r.out.find("https:"), std::string::npos);
    }
}

// The main screen: QLMAIN's cells (the sample board's frame, bright cyan
// on blue) and the lines at their places, each CP437 byte its glyph and
// each cell in its colours; a line is text in a span that takes the focus,
// its writer and date the text its aria-describedby names; the frame is
// hidden from a screen reader. The title is the system directory's name.
TEST_F(Html, TheMainScreenInCells) {
    WriteIni("NumLines = 3\nStartX = 2\nStartY = 6");
    std::filesystem::copy_file(std::string(QAX_BOARD_DIR) + "/QLMAIN.ANS", dir + "QLMAIN.ANS");
    WriteWall({
        Record("Caf\x82 \xB0\xDB", {0x4D}, "Ann"),
        Record("Hi\x01", {0x1E, 0x9C}, "Bob", {1, 2, 125, 23, 59}),
        Record("<b>&amp;", {0x07}, "<i>", {0, 0, 0, 0, 0}),
    });
    const Result r = Tool({"--export", "html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const PageGrid grid = GridOf(r.out);
    ASSERT_EQ(grid.rows.size(), 24u);
    for (const std::vector<PageCell>& row : grid.rows) EXPECT_EQ(row.size(), 80u);

    std::string edge = "╔";
    for (int i = 0; i < 77; ++i) edge += "═";
    EXPECT_EQ(Glyphs(grid.rows[0], 0, 80), edge + "╗ ");
    EXPECT_EQ(Glyphs(grid.rows[1], 0, 16), "║            Q A");
    for (int c : {0, 40, 78}) EXPECT_EQ(grid.rows[0][c].classes, "f11 b1") << c;
    EXPECT_EQ(grid.rows[1][14].classes, "f14 b1");
    EXPECT_EQ(grid.rows[4][0].classes, "f1 b0");   // the rule under the title, in blue
    for (int c = 0; c < 80; ++c) EXPECT_TRUE(grid.rows[0][c].hidden && grid.rows[0][c].line.empty()) << c;

    // Row StartY + i, column StartX + 39 - length / 2.
    struct Place {
        int row, column;
        size_t length;
        const char* glyphs;
        std::vector<std::string> classes;
        const char* id;
        const char* note;
    };
    const Place places[] = {
        {6, 38, 7, "Café ░█", {"f13 b4"}, "w1", " by Ann, 2026-12-22 10:30"},
        {7, 40, 3, "Hi☺", {"f14 b1", "f12 b1 k"}, "w2", " by Bob, 2025-02-01 23:59"},
        {8, 37, 8, "<b>&amp;", {""}, "w3", " by <i>, no date"},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.id);
        const std::vector<PageCell>& row = grid.rows[size_t(p.row - 1)];
        const size_t first = size_t(p.column - 1), length = p.length;
        EXPECT_EQ(Glyphs(row, first, first + length), p.glyphs);
        for (size_t c = first; c < first + length; ++c) {
            EXPECT_EQ(row[c].line, p.id) << c;
            EXPECT_FALSE(row[c].hidden) << c;
            EXPECT_EQ(row[c].classes, p.classes[std::min(c - first, p.classes.size() - 1)]) << c;
        }
        EXPECT_EQ(row[first - 1].line, "");
        EXPECT_EQ(row[first + length].line, "");
        EXPECT_EQ(grid.notes.at(p.id), p.note);
    }
    EXPECT_EQ(grid.notes.size(), 3u);
    EXPECT_NE(r.out.find("<span class=\"l\" tabindex=\"0\" aria-describedby=\"w2\">"), std::string::npos);
    EXPECT_NE(r.out.find(".l:focus .w,.l:hover .w{"), std::string::npos);

    const std::string name = std::filesystem::path(dir).parent_path().filename().string();
    EXPECT_NE(r.out.find("<title>" + name + "</title>"), std::string::npos) << name;
    EXPECT_NE(r.out.find("<h1>" + name + "</h1>"), std::string::npos);
}

// Lines drawn where others already are (a place below the screen is its
// last row, as on a terminal): only what is seen is a line, and once; of
// two alike, the one drawn last, which the caller sees.
TEST_F(Html, ALineOverdrawnIsNoLine) {
    WriteIni("NumLines = 5\nStartX = 1\nStartY = 22");
    WriteWall({Record("one", {0x0A}, "A"), Record("two", {0x0A}, "B"), Record("three", {0x0A}, "C"),
               Record("five", {0x0A}, "D"), Record("five", {0x0A}, "E")});
    const Result r = Tool({"--export", "html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const PageGrid grid = GridOf(r.out);
    ASSERT_EQ(grid.rows.size(), 24u);
    EXPECT_EQ(Glyphs(grid.rows[23], 37, 42), "fivee");
    for (size_t c = 37; c < 41; ++c) EXPECT_EQ(grid.rows[23][c].line, "w5") << c;
    EXPECT_EQ(grid.rows[23][41].line, "");
    EXPECT_EQ(grid.rows[21][38].line, "w1");
    EXPECT_EQ(grid.rows[22][38].line, "w2");
    std::vector<std::string> noted;
    for (const auto& [id, note] : grid.notes) noted.push_back(id);
    EXPECT_EQ(noted, (std::vector<std::string>{"w1", "w2", "w5"}));
}

// --title names the page, escaped, its characters as CP437 shows them;
// it goes only with the web pages.
TEST_F(Html, TheTitle) {
    WriteSample();
    const struct {
        const char* style;
        const char* title;
        const char* shown;
    } cases[] = {
        {"html", "Ann's <BBS> & Co", "Ann&#39;s &lt;BBS&gt; &amp; Co"},
        {"html-list", "Ann's <BBS> & Co", "Ann&#39;s &lt;BBS&gt; &amp; Co"},
        {"html", "Café \u00BD \u4E16", "Café ½ ?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const Result r = Tool({"--export", c.style, "--title", c.title});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("<title>") + c.shown + "</title>"), std::string::npos);
    }
    const Result r = Tool({"--export", "json", "--title", "X"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "--title goes with --export html or html-list");
}

TEST_F(Html, RenderedInHeadlessChromium) {
    WriteSample();
    const std::string page = dir + "wall.html";
    ASSERT_EQ(Tool({"--export", "html-list", "--output", page}).status, 0);

    // The DOM: the page's own elements only, with their own attributes;
    // the markup in the wall is text.
    const int dumped = Chromium(dir, page, "--dump-dom", 250, dir + "dom.html");
    if (dumped < 0) GTEST_SKIP() << "chromium is not installed";
    ASSERT_EQ(dumped, 0);
    const std::string dom = Read("dom.html");
    const std::set<std::string> tags = {"html", "head", "meta", "title", "style", "body", "pre", "span"};
    const std::set<std::string> attributes = {"lang",  "charset",  "http-equiv",       "content", "name",
                                              "class", "tabindex", "aria-describedby", "id"};
    std::map<std::string, int> counted;
    for (const Element& e : Elements(dom)) {
        EXPECT_TRUE(tags.count(e.name)) << e.name;
        for (const std::string& a : e.attributes) EXPECT_TRUE(attributes.count(a)) << e.name << " " << a;
        ++counted[e.name];
    }
    // For each of the 5 lines one of one run of colour: a span for the line,
    // one for its writer and date, and one for the run but in plain grey
    // (the last two lines).
    EXPECT_EQ(counted["span"], 13);
    EXPECT_EQ(counted["meta"], 3);
    EXPECT_NE(dom.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << dom;
    EXPECT_NE(dom.find("\"&gt;&lt;img src=x onerror=alert(3)&gt;&lt;b&gt;&amp;amp;"), std::string::npos) << dom;

    // Two moments of the blink, a quarter of a second into each half of its
    // second: the first half shows the character, the second the background
    // alone (no green is seen while the blocks stand over it).
    Image shown, blinked;
    ASSERT_TRUE(ShotOfPhase(page, 250, [](const Image& i) { return BoxOf(i, {kGreen}).Empty(); }, &shown));
    ASSERT_TRUE(ShotOfPhase(page, 750, [](const Image& i) { return !BoxOf(i, {kGreen}).Empty(); }, &blinked));
    ASSERT_EQ(shown.width, 900);
    EXPECT_EQ(shown.At(2, 2), kBlack);

    // Bright yellow on blue: the blocks solid yellow, left of the A's cell,
    // which is blue around its glyph.
    const Box a = BoxOf(shown, {kBlue});
    ASSERT_FALSE(a.Empty());
    Box first_line = a;
    first_line.x0 = 0;
    EXPECT_GT(Count(shown, first_line, kYellow), 3 * (a.x1 - a.x0 + 1) * (a.y1 - a.y0 + 1));
    EXPECT_EQ(Count(shown, Box{a.x1 + 1, a.y0, shown.width - 1, a.y1}, kYellow), 0);
    EXPECT_GT(Count(shown, a, kBlue), (a.x1 - a.x0 + 1) * (a.y1 - a.y0 + 1) / 2);

    // The blinking line: yellow on green, then green alone; the blocks' place
    // is the same on both shots.
    const Box green = BoxOf(blinked, {kGreen});
    ASSERT_FALSE(green.Empty());
    EXPECT_GT(green.y0, a.y1);
    EXPECT_GT(Count(shown, green, kYellow), (green.x1 - green.x0) * (green.y1 - green.y0) / 2);
    EXPECT_EQ(Count(blinked, green, kYellow), 0);
    EXPECT_EQ(Count(blinked, green, kGreen), (green.x1 - green.x0 + 1) * (green.y1 - green.y0 + 1));

    // The double line: two rows of light cyan across the whole red run, as
    // the box glyph ═ draws them (a '?' or a missing glyph would not).
    const Box red = BoxOf(shown, {kRed});
    ASSERT_FALSE(red.Empty());
    EXPECT_GT(red.y0, green.y1);
    int fullRows = 0;
    for (int y = red.y0; y <= red.y1; ++y) {
        int cyan = 0;
        for (int x = red.x0; x <= red.x1; ++x) cyan += Nearer(shown.At(x, y), kCyan, kRed);
        fullRows += cyan == red.x1 - red.x0 + 1;
    }
    EXPECT_GE(fullRows, 2);
    EXPECT_LT(fullRows, (red.y1 - red.y0 + 1) / 2);

}

// The main screen's page as Chromium draws it, in a window as wide as a
// desktop's and as a phone's: the title in the DOM; the frame of the sample
// board's QLMAIN (bright cyan double lines on blue, rows 1 to 3) across the
// width, not cut off (nothing to scroll to the side); a line of the wall in
// its colours at its place in that grid.
TEST_F(Html, TheMainScreenInHeadlessChromium) {
    WriteIni("NumLines = 2\nStartX = 2\nStartY = 6");
    std::filesystem::copy_file(std::string(QAX_BOARD_DIR) + "/QLMAIN.ANS", dir + "QLMAIN.ANS");
    // Full blocks in light magenta, then two blanks, on red.
    WriteWall({Record("\xDB\xDB\xDB\xDB  ", {0x4D}, "Ann"), Record("<b>hi</b>", {0x07}, "<i>Bob</i>")});
    const std::string page = dir + "board.html";
    ASSERT_EQ(Tool({"--export", "html", "--title", "The Test Board", "--output", page}).status, 0);

    const int dumped = Chromium(dir, page, "--dump-dom", 250, dir + "dom.html");
    if (dumped < 0) GTEST_SKIP() << "chromium is not installed";
    ASSERT_EQ(dumped, 0);
    const std::string dom = Read("dom.html");
    EXPECT_NE(dom.find("<title>The Test Board</title>"), std::string::npos) << dom;
    const std::set<std::string> tags = {"html", "head", "meta", "title", "style", "body", "h1", "pre", "span"};
    const std::set<std::string> attributes = {"lang",     "charset",          "http-equiv", "content",    "name",
                                              "class",    "tabindex",         "aria-describedby", "id",
                                              "aria-hidden"};
    for (const Element& e : Elements(dom)) {
        EXPECT_TRUE(tags.count(e.name)) << e.name;
        for (const std::string& a : e.attributes) EXPECT_TRUE(attributes.count(a)) << e.name << " " << a;
    }

    for (const char* window : {"900,400", "390,844"}) {
        SCOPED_TRACE(window);
        const std::string png = dir + "board" + std::string(window).substr(0, 3) + ".png";
        ASSERT_EQ(Chromium(dir, page, "--screenshot=" + png, 250, "", 0, window), 0);
        Image shot;
        ASSERT_TRUE(ReadPng(png, &shot));
        ASSERT_EQ(shot.width, std::atoi(window));

        // The frame: blue from the left edge to the 79th of the 80 columns
        // (a scroll bar may take a little of the width), down to where
        // column 2 turns black under it; on its first row a double line in
        // bright cyan, thin in a phone's window, most of the row long.
        int height = 0;
        while (height < shot.height && shot.At(shot.width / 45, height).b > 100) ++height;
        const Box frame = BoxOfRows(shot, 0, height - 1, {kBlue});
        ASSERT_FALSE(frame.Empty());
        EXPECT_LE(frame.x0, 10);
        EXPECT_LE(frame.y0, 1);
        EXPECT_GE(frame.x1 + 1 - frame.x0, shot.width * 79 / 80 * 95 / 100);
        EXPECT_LT(frame.x1, shot.width - 3);
        const double column = (frame.x1 - frame.x0 + 1) / 79.0, row = (frame.y1 - frame.y0 + 1) / 3.0;
        EXPECT_GT(row, column * 1.5);   // a cell about twice as high as wide
        EXPECT_LT(row, column * 2.5);
        int cyan = 0;
        for (int y = frame.y0; y < frame.y0 + int(row); ++y)
            for (int x = frame.x0; x <= frame.x1; ++x) cyan += Nearer(shot.At(x, y), kCyan, kBlue);
        EXPECT_GT(cyan, int(70 * column));
        // Inside the frame, on row 2 beside the left double line: blue.
        EXPECT_EQ(shot.At(int(frame.x0 + column * 1.5), int(frame.y0 + row * 1.5)), kBlue);

        // The line: row 6, column 2 + 39 - 3; blocks of 4 columns, then red.
        const Box blocks = BoxOf(shot, {kMagenta});
        ASSERT_FALSE(blocks.Empty());
        EXPECT_NEAR(blocks.x0, frame.x0 + 37 * column, 2);
        EXPECT_NEAR(blocks.x1 + 1, frame.x0 + 41 * column, 2);
        EXPECT_NEAR(blocks.y0, frame.y0 + 5 * row, 2);
        EXPECT_NEAR(blocks.y1 + 1, frame.y0 + 6 * row, 2);
        EXPECT_EQ(shot.At(int(frame.x0 + 37.5 * column), int(frame.y0 + 5.5 * row)), kMagenta);
        const Box red = BoxOf(shot, {kRed});
        ASSERT_FALSE(red.Empty());
        EXPECT_NEAR(red.x0, blocks.x1 + 1, 2);
        EXPECT_NEAR(red.x1 + 1, frame.x0 + 43 * column, 2);
        // No writer or date is drawn while no line has the focus: row 8,
        // under the second line, has none of their grey.
        const Box eighth{0, int(frame.y0 + 7 * row + 1), shot.width - 1, int(frame.y0 + 8 * row - 1)};
        EXPECT_EQ(Count(shot, eighth, Rgb{0xAA, 0xAA, 0xAA}), 0);

        // The second line with the focus (as a tap gives it; here the page
        // asks for it): its writer and date in a grey bar across row 8.
        std::string focused = Read("board.html");
        const size_t at = focused.find("tabindex=\"0\" aria-describedby=\"w2\"");
        ASSERT_NE(at, std::string::npos);
        focused.insert(at, "autofocus ");
        Write("focused.html", focused);
        const std::string focusPng = dir + "focused" + std::string(window).substr(0, 3) + ".png";
        ASSERT_EQ(Chromium(dir, dir + "focused.html", "--screenshot=" + focusPng, 250, "", 1, window), 0);
        Image withFocus;
        ASSERT_TRUE(ReadPng(focusPng, &withFocus));
        const int grey = Count(withFocus, eighth, Rgb{0xAA, 0xAA, 0xAA});
        EXPECT_GT(grey, (eighth.x1 + 1) * (eighth.y1 - eighth.y0 + 1) * 3 / 4);
        const Box above{0, 0, shot.width - 1, eighth.y0 - 3};   // a pixel's rounding aside
        EXPECT_EQ(Count(withFocus, above, Rgb{0xAA, 0xAA, 0xAA}), Count(shot, above, Rgb{0xAA, 0xAA, 0xAA}));
    }
}

}  // namespace
