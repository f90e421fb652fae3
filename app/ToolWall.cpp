// The wall taken from the plug-in, and written as text, JSON and HTML.
#include "app/ToolWall.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/Settings.h"
#include "host/terminal/Cp437.h"
#include "store/Wall.h"
#include "viewers/Macros.h"
#include "viewers/WallView.h"

namespace {

// The characters of a line as the terminal shows them: one column each.
size_t Width(const std::string& cp437) { return cp437.size(); }

std::string Padded(const std::string& cp437, size_t width) {
    std::string out = Utf8Of(cp437);
    if (Width(cp437) < width) out.append(width - Width(cp437), ' ');
    return out;
}

std::string TwoDigits(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}

// "2026-12-22" and "10:30" of a dated line.
std::string DateOf(const ToolLine& l) {
    return std::to_string(l.year) + "-" + TwoDigits(l.month) + "-" + TwoDigits(l.day);
}
std::string TimeOf(const ToolLine& l) { return TwoDigits(l.hour) + ":" + TwoDigits(l.minute); }

// Text for an HTML page, in an element or in an attribute between double quotes.
std::string HtmlEscaped(const std::string& utf8) {
    std::string out;
    for (char c : utf8) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c; break;
        }
    }
    return out;
}

// The 16 colours of the PC's text mode, as VGA shows them.
constexpr const char* kVga[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

// The rules both pages share: the colours as classes fN (foreground 0-15)
// and bN (background 0-7), and k for the blink bit, which makes the
// foreground blink as on the caller's terminal (the background stays); a
// line of the wall (l) and its writer and date (w), hidden but to a screen
// reader until the line has the focus (a tap, the tab key) or the mouse,
// then a bar across the page under it, so it never widens the page. layout
// comes last: the page's own sizes and places.
std::string HtmlStyle(const char* layout) {
    std::string css = std::string("html,body{margin:0;background:#000}") +
        "pre{margin:0;position:relative;font-family:\"DejaVu Sans Mono\",\"Noto Sans Mono\",\"Liberation Mono\","
        "monospace;line-height:normal;font-variant-ligatures:none;color:#aaaaaa;background:#000}"
        ".k{animation:k 1s step-end infinite}"
        "@keyframes k{50%{color:transparent}}"
        "@media (prefers-reduced-motion:reduce){.k{animation:none}}"
        ".l:focus{outline:1px solid #ffffff}"
        ".w{position:absolute;left:0;right:0;transform:translateY(100%);z-index:1;width:1px;height:1px;"
        "overflow:hidden;clip-path:inset(50%);white-space:nowrap;text-align:center;color:#000;background:#aaaaaa}"
        ".l:focus .w,.l:hover .w{width:auto;height:auto;overflow:visible;clip-path:none}" + std::string(layout);
    for (int i = 0; i < 16; ++i) css += ".f" + std::to_string(i) + "{color:" + kVga[i] + "}";
    for (int i = 0; i < 8; ++i) css += ".b" + std::to_string(i) + "{background:" + kVga[i] + "}";
    return css;
}

std::string ColorClasses(TextAttr a) {
    std::string c = "f" + std::to_string(a & 0x0F) + " b" + std::to_string((a >> 4) & 7);
    if (a & 0x80) c += " k";
    return c;
}

// CP437 text in its colours (one attribute per character), a span per run;
// the plain grey on black of the page needs none.
std::string ColoredHtml(const std::string& cp437, const std::vector<TextAttr>& attr) {
    ToolLine line;
    line.text = cp437;
    line.attr = attr;
    std::string out;
    for (const ColorRun& c : ColorRuns(line)) {
        const std::string text = HtmlEscaped(Utf8Of(cp437.substr(size_t(c.start), size_t(c.length))));
        out += c.attr == 0x07 ? text : "<span class=\"" + ColorClasses(c.attr) + "\">" + text + "</span>";
    }
    return out;
}

// A line of the wall (its characters, as shown) that takes the focus, with
// its writer and date for a screen reader and the focus.
std::string LineHtml(const ToolLine& l, const std::string& cp437, const std::vector<TextAttr>& attr) {
    const std::string id = "w" + std::to_string(l.number);
    const std::string when = l.dated ? DateOf(l) + " " + TimeOf(l) : "no date";
    return "<span class=\"l\" tabindex=\"0\" aria-describedby=\"" + id + "\">" + ColoredHtml(cp437, attr) +
           "<span class=\"w\" id=\"" + id + "\"> by " + HtmlEscaped(Utf8Of(l.writer)) + ", " + when +
           "</span></span>";
}

// The page up to its body, titled title (UTF-8), with the style css.
std::string PageStart(const std::string& title, const std::string& css) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" + HtmlEscaped(title) + "</title>\n<style>" + css + "</style>\n</head>\n<body>\n";
}

}  // namespace

ToolWall TakeWall(bool shown) {
    ToolWall wall;
    wall.shown = shown;
    wall.numLines = WallLines();
    wall.maxChar = gSettings.MaxChar;
    for (int i = 0; i < wall.numLines; ++i) {
        const OnelinerRecord& r = Wall[i];
        ToolLine line;
        line.number = i + 1;
        if (shown) {
            char text[DisplayBufferSize];
            TextAttr attr[DisplayBufferSize];
            const int n = ShownLine(i, text, attr);
            line.text.assign(text, size_t(n));
            line.attr.assign(attr, attr + n);
            line.offset = LineColumn(n) - gSettings.StartX;
            line.column = LineColumn(n);
            line.row = gSettings.StartY + i;
        } else {
            const size_t n = strnlen(r.text, sizeof r.text);
            line.text.assign(r.text, n);
            line.attr.assign(r.attr, r.attr + n);
            line.offset = gSettings.MaxChar / 2 - int(n) / 2;
        }
        line.writer.assign(r.writer, strnlen(r.writer, sizeof r.writer));
        line.dated = r.day >= 1 && r.day <= 31 && r.month >= 1 && r.month <= 12 && r.hour < 24 && r.minute < 60;
        if (line.dated) {
            line.year = 1900 + r.year;
            line.month = r.month;
            line.day = r.day;
            line.hour = r.hour;
            line.minute = r.minute;
        }
        wall.lines.push_back(std::move(line));
    }
    return wall;
}

std::vector<ColorRun> ColorRuns(const ToolLine& line) {
    std::vector<ColorRun> runs;
    for (size_t i = 0; i < line.attr.size(); ++i) {
        if (!runs.empty() && runs.back().attr == line.attr[i]) ++runs.back().length;
        else runs.push_back(ColorRun{int(i), 1, line.attr[i]});
    }
    return runs;
}

std::string Utf8Of(const std::string& cp437) {
    std::string out;
    out.reserve(cp437.size() * 2);
    for (char c : cp437) {
        char u[4];
        out.append(u, Cp437ToUtf8(uint8_t(c), u));
    }
    return out;
}

std::string JsonString(const std::string& utf8) {
    std::string out = "\"";
    for (char ch : utf8) {
        const uint8_t c = uint8_t(ch);
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}


std::string WallText(const ToolWall& wall) {
    size_t textWidth = 0, writerWidth = 0;
    for (const ToolLine& l : wall.lines) {
        if (Width(l.text) > textWidth) textWidth = Width(l.text);
        if (Width(l.writer) > writerWidth) writerWidth = Width(l.writer);
    }
    std::string out;
    for (const ToolLine& l : wall.lines) {
        char number[16];
        std::snprintf(number, sizeof number, "%2d  ", l.number);
        out += number + Padded(l.text, textWidth) + "  " + Padded(l.writer, writerWidth) + "  ";
        out += l.dated ? DateOf(l) + " " + TimeOf(l) : "no date";
        out += "\n";
    }
    return out;
}

std::string WallJson(const ToolWall& wall) {
    std::string out = "{\n  \"format\": \"qaxline-wall\",\n  \"version\": 1,\n";
    out += std::string("  \"view\": ") + (wall.shown ? "\"shown\"" : "\"stored\"") + ",\n";
    out += "  \"settings\": {\"NumLines\": " + std::to_string(wall.numLines) +
           ", \"MaxChar\": " + std::to_string(wall.maxChar) + "},\n";
    out += "  \"lines\": [";
    for (size_t k = 0; k < wall.lines.size(); ++k) {
        const ToolLine& l = wall.lines[k];
        out += k ? ",\n    " : "\n    ";
        out += "{\"index\": " + std::to_string(l.number) + ", \"text\": " + JsonString(Utf8Of(l.text)) +
               ", \"runs\": [";
        const std::vector<ColorRun> runs = ColorRuns(l);
        for (size_t r = 0; r < runs.size(); ++r) {
            const ColorRun& c = runs[r];
            if (r) out += ", ";
            out += "{\"start\": " + std::to_string(c.start) + ", \"length\": " + std::to_string(c.length) +
                   ", \"foreground\": " + std::to_string(c.attr & 0x0F) +
                   ", \"background\": " + std::to_string((c.attr >> 4) & 7) +
                   ", \"blink\": " + ((c.attr & 0x80) ? "true" : "false") + "}";
        }
        out += "], \"writer\": " + JsonString(Utf8Of(l.writer)) + ", \"date\": ";
        out += l.dated ? "\"" + DateOf(l) + "T" + TimeOf(l) + "\"" : "null";
        out += "}";
    }
    out += wall.lines.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

std::string WallHtml(const ToolWall& wall, const std::string& title) {
    std::string out = PageStart(title, HtmlStyle("body{padding:16px}pre{font-size:16px}")) + "<pre>";
    for (const ToolLine& l : wall.lines) {
        if (l.offset > 0) out.append(size_t(l.offset), ' ');
        out += LineHtml(l, l.text, l.attr) + "\n";
    }
    out += "</pre>\n</body>\n</html>\n";
    return out;
}

std::string ScreenHtml(const ToolWall& wall, const TermCell (&screen)[TermRows][TermCols],
                       const std::string& title) {
    // Which line of the wall each cell shows: a line drawn at its place (a
    // place off the screen is its edge, as for the terminal) whose
    // characters are there as drawn and that no later line overdrew, in part
    // or whole. A screen moved up by a line past its corner leaves what is
    // seen unowned. A control byte in a line is not compared: the
    // terminal's cell for it is the host's.
    int owner[TermRows][TermCols];
    for (auto& row : owner)
        for (int& o : row) o = -1;
    for (size_t k = wall.lines.size(); k-- > 0;) {
        const ToolLine& l = wall.lines[k];
        if (l.text.empty() || l.row < 1 || l.column < 1) continue;
        const int row = std::min(l.row, TermRows) - 1, first = std::min(l.column, TermCols) - 1;
        const int last = std::min(TermCols - 1, first + int(l.text.size()) - 1);
        bool there = true;
        for (int c = first; c <= last && there; ++c) {
            const uint8_t want = uint8_t(l.text[size_t(c - first)]);
            there = owner[row][c] < 0 && (want < 0x20 || screen[row][c].ch == want);
        }
        if (there)
            for (int c = first; c <= last; ++c) owner[row][c] = int(k);
    }

    // 80 columns of a glyph about 0.6 of the font's size wide: 48.4 sizes
    // fill the width with a little to spare for fonts a little wider. vw
    // for browsers without container units; cqw leaves out a scroll bar.
    std::string out = PageStart(title, HtmlStyle("body{container-type:inline-size;text-size-adjust:none;"
                                                 "-webkit-text-size-adjust:none}"
                                                 "pre{width:max-content;margin:0 auto;font-size:min(2.06vw,24px);"
                                                 "font-size:min(calc(100cqw / 48.4),24px)}"
                                                 "h1{position:absolute;width:1px;height:1px;overflow:hidden;"
                                                 "clip-path:inset(50%)}")) +
                      "<h1>" +
                      HtmlEscaped(title) + "</h1>\n<pre>";
    for (int r = 0; r < TermRows; ++r) {
        for (int c = 0; c < TermCols;) {
            const int who = owner[r][c];
            std::string text;
            std::vector<TextAttr> attr;
            for (; c < TermCols && owner[r][c] == who; ++c) {
                text += char(screen[r][c].ch);
                attr.push_back(screen[r][c].attr);
            }
            out += who >= 0 ? LineHtml(wall.lines[size_t(who)], text, attr)
                            : "<span aria-hidden=\"true\">" + ColoredHtml(text, attr) + "</span>";
        }
        out += "\n";
    }
    out += "</pre>\n</body>\n</html>\n";
    return out;
}
