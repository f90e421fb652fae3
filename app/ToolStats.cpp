// The statistics log's figures as text and JSON.
#include "app/ToolStats.h"

#include <cstdio>
#include <cstring>

#include "app/ToolWall.h"

namespace {

struct Counter {
    const char* label;   // for the text
    const char* key;     // for JSON
    uint32_t value;
};

// The counters whose share of all lines the screen shows, in its order;
// the number of writers stands between the first four and the last three.
void Counters(const StatisticsFigures& f, Counter (&shares)[7]) {
    shares[0] = {"This year", "thisYear", f.year};
    shares[1] = {"This month", "thisMonth", f.month};
    shares[2] = {"Today", "today", f.today};
    shares[3] = {"Alternate characters", "alternateCharacters", f.altChars};
    shares[4] = {"Under their own name", "ownName", f.kind[0]};
    shares[5] = {"Under an alias", "alias", f.kind[1]};
    shares[6] = {"Anonymously", "anonymous", f.kind[2]};
}

// The first record's date, "2024-01-05"; empty when it has none.
std::string FirstDate(const StatisticsFigures& f) {
    if (f.total == 0 || f.firstDay < 1 || f.firstDay > 31 || f.firstMonth < 1 || f.firstMonth > 12) return "";
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", 1900 + f.firstYear, f.firstMonth, f.firstDay);
    return b;
}

std::string Name(const WriterTally& w) { return std::string(w.name, strnlen(w.name, sizeof w.name)); }

std::string Line(const char* label, uint32_t value, const std::string& after) {
    char b[96];
    std::snprintf(b, sizeof b, "%-22s%6u", label, value);
    return b + after + "\n";
}

std::string Share(uint32_t value, uint32_t of) {
    return of == 0 ? "" : "  (" + std::to_string(StatsPercent(value, of)) + "%)";
}

std::string JsonShare(uint32_t value, uint32_t of) {
    return "{\"lines\": " + std::to_string(value) +
           ", \"percent\": " + (of == 0 ? std::string("null") : std::to_string(StatsPercent(value, of))) + "}";
}

}  // namespace

std::string StatsText(const StatisticsFigures& f, uint16_t users) {
    if (f.total == 0) return "No statistics available\n";
    Counter shares[7];
    Counters(f, shares);
    const std::string since = FirstDate(f);
    std::string out = Line("Lines", f.total, since.empty() ? "" : "  since " + since);
    for (int i = 0; i < 4; ++i) out += Line(shares[i].label, shares[i].value, Share(shares[i].value, f.total));
    out += Line("Writers", f.writers,
                users == 0 ? "" : "  (" + std::to_string(StatsPercent(f.writers, users)) + "% of " +
                                      std::to_string(users) + " users)");
    for (int i = 4; i < 7; ++i) out += Line(shares[i].label, shares[i].value, Share(shares[i].value, f.total));
    out += "\nThe most lines\n";
    for (const WriterTally& w : f.top) {
        const std::string name = Name(w);
        char b[64];
        std::snprintf(b, sizeof b, "%6u line(s) %3u%%\n", w.count, StatsPercent(w.count, f.total));
        out += "  " + Utf8Of(name) + std::string(name.size() < 25 ? 25 - name.size() : 0, ' ') + b;
    }
    return out;
}

std::string StatsJson(const StatisticsFigures& f, uint16_t users) {
    Counter shares[7];
    Counters(f, shares);
    const std::string since = FirstDate(f);
    std::string out = "{\n  \"format\": \"qaxline-stats\",\n  \"version\": 1,\n";
    out += "  \"lines\": " + std::to_string(f.total) + ",\n";
    out += "  \"firstDate\": " + (since.empty() ? std::string("null") : "\"" + since + "\"") + ",\n";
    for (const Counter& c : shares) out += std::string("  \"") + c.key + "\": " + JsonShare(c.value, f.total) + ",\n";
    out += "  \"writers\": {\"count\": " + std::to_string(f.writers) + ", \"users\": " + std::to_string(users) +
           ", \"percent\": " + (users == 0 ? std::string("null") : std::to_string(StatsPercent(f.writers, users))) +
           "},\n";
    out += "  \"top\": [";
    for (size_t k = 0; k < f.top.size(); ++k) {
        const WriterTally& w = f.top[k];
        out += k ? ",\n    " : "\n    ";
        out += "{\"writer\": " + JsonString(Utf8Of(Name(w))) + ", \"lines\": " + std::to_string(w.count) +
               ", \"percent\": " + std::to_string(StatsPercent(w.count, f.total)) + "}";
    }
    out += f.top.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}
