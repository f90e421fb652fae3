// The wall taken from the plug-in, and written as text, JSON and HTML.
#include "app/ToolWall.h"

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

// Each colour's classes: foreground fN (0-15), background bN (0-7), and k
// for the blink bit, which makes the foreground blink as on the caller's
// terminal (the background stays).
std::string HtmlStyle() {
    std::string css =
        "html,body{margin:0;background:#000}"
        "body{padding:16px}"
        "pre{margin:0;font:16px/normal \"DejaVu Sans Mono\",\"Noto Sans Mono\",\"Liberation Mono\",monospace;"
        "color:#aaaaaa;background:#000}"
        ".k{animation:k 1s step-end infinite}"
        "@keyframes k{50%{color:transparent}}"
        "@media (prefers-reduced-motion:reduce){.k{animation:none}}";
    for (int i = 0; i < 16; ++i) css += ".f" + std::to_string(i) + "{color:" + kVga[i] + "}";
    for (int i = 0; i < 8; ++i) css += ".b" + std::to_string(i) + "{background:" + kVga[i] + "}";
    return css;
}

std::string ColorClasses(TextAttr a) {
    std::string c = "f" + std::to_string(a & 0x0F) + " b" + std::to_string((a >> 4) & 7);
    if (a & 0x80) c += " k";
    return c;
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

std::string WallHtml(const ToolWall& wall) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width\">\n"
        "<title>The wall</title>\n<style>" +
        HtmlStyle() + "</style>\n</head>\n<body>\n<pre>";
    for (const ToolLine& l : wall.lines) {
        const std::string when = l.dated ? DateOf(l) + " " + TimeOf(l) : "no date";
        if (l.offset > 0) out.append(size_t(l.offset), ' ');
        out += "<span title=\"" + HtmlEscaped(Utf8Of(l.writer) + ", " + when) + "\">";
        for (const ColorRun& c : ColorRuns(l)) {
            out += "<span class=\"" + ColorClasses(c.attr) + "\">";
            out += HtmlEscaped(Utf8Of(l.text.substr(size_t(c.start), size_t(c.length))));
            out += "</span>";
        }
        out += "</span>\n";
    }
    out += "</pre>\n</body>\n</html>\n";
    return out;
}
