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
