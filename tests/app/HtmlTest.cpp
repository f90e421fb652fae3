// --export html: the page headless Chromium renders, read back from its
// screenshots (the colours of chosen cells, a blink, a box glyph) and from
// its DOM (no element, attribute or script came from the wall).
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
constexpr Rgb kYellow{0xFF, 0xFF, 0x55}, kCyan{0x55, 0xFF, 0xFF};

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
             const std::string& stdoutFile, int run = 0) {
    if (std::system("command -v chromium >/dev/null 2>&1") != 0) return -1;
    const std::string profile =
        work + "profile" + std::to_string(virtualMs) + what.substr(2, 4) + std::to_string(run);
    std::string command = "timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run "
                          "--disable-background-networking --disable-component-update --disable-sync "
                          "--user-data-dir=" + profile + " " + what + " --window-size=900,400 "
                          "--virtual-time-budget=" + std::to_string(virtualMs);
    if (geteuid() == 0) command += " --no-sandbox";   // the sandbox will not start as root
    command += " file://" + page + " >" + (stdoutFile.empty() ? "/dev/null" : stdoutFile) + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The box of the pixels in any of colours.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool Empty() const { return x1 < 0; }
};
Box BoxOf(const Image& image, std::initializer_list<Rgb> colours) {
    Box box;
    for (int y = 0; y < image.height; ++y)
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

// Every character that came from the wall is text on the page.
TEST_F(Html, EveryCharacterFromTheWallIsEscaped) {
    WriteSample();
    const Result r = Tool({"--export", "html"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("<script"), std::string::npos);
    EXPECT_EQ(r.out.find("<img"), std::string::npos);
    EXPECT_EQ(r.out.find("<svg"), std::string::npos);
    EXPECT_EQ(r.out.find("<b>"), std::string::npos);
    EXPECT_NE(r.out.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(r.out.find("&quot;&gt;&lt;img src=x onerror=alert(3)&gt;&lt;b&gt;&amp;amp;"), std::string::npos);
    EXPECT_NE(r.out.find("title=\"&quot;&gt;&lt;img src=x onerror=f()&gt;, 2026-12-22 10:30\""), std::string::npos);
    EXPECT_NE(r.out.find("title=\"&lt;svg onload=alert(4)&gt;, no date\""), std::string::npos);
    // Standalone: no script, nothing fetched, and a policy that allows neither.
    for (size_t at = r.out.find("src="); at != std::string::npos; at = r.out.find("src=", at + 1))
        EXPECT_EQ(r.out.substr(at - 8, 8), "&lt;img ") << at;
    EXPECT_NE(r.out.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""), std::string::npos);
    EXPECT_EQ(r.out.find("http:"), std::string::npos);
    EXPECT_EQ(r.out.find("https:"), std::string::npos);
}

TEST_F(Html, RenderedInHeadlessChromium) {
    WriteSample();
    const std::string page = dir + "wall.html";
    ASSERT_EQ(Tool({"--export", "html", "--output", page}).status, 0);

    // The DOM: the page's own elements only, with their own attributes;
    // the markup in the wall is text.
    const int dumped = Chromium(dir, page, "--dump-dom", 250, dir + "dom.html");
    if (dumped < 0) GTEST_SKIP() << "chromium is not installed";
    ASSERT_EQ(dumped, 0);
    const std::string dom = Read("dom.html");
    const std::set<std::string> tags = {"html", "head", "meta", "title", "style", "body", "pre", "span"};
    const std::set<std::string> attributes = {"lang", "charset", "http-equiv", "content", "name", "class", "title"};
    std::map<std::string, int> counted;
    for (const Element& e : Elements(dom)) {
        EXPECT_TRUE(tags.count(e.name)) << e.name;
        for (const std::string& a : e.attributes) EXPECT_TRUE(attributes.count(a)) << e.name << " " << a;
        ++counted[e.name];
    }
    // A span for each line and one for each run of colour: 5 lines of one run each.
    EXPECT_EQ(counted["span"], 10);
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

}  // namespace
