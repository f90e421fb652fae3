// doc/settings.md against the key table the run reads QAXLINE.INI by: every
// key has its row, no row names a key the run does not know, and the kind a
// row gives is the kind the key is read as.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/NetSettings.h"
#include "config/Settings.h"

namespace {

struct Row {
    int line;
    std::string kind;
};

std::string ReadPage() {
    std::ifstream in(QAX_SETTINGS_DOC);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The cells of a table row, split at the pipes that are not escaped.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
            cell += "\\|";
            ++i;
        } else if (line[i] == '|') {
            cells.push_back(Trim(cell));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return cells;
}

// The rows of the key tables (those whose header starts "| key | kind |"),
// by the key their first cell names; *twice gets a key given a second row.
std::map<std::string, Row> KeyRows(const std::string& page, std::vector<std::string>* twice) {
    std::map<std::string, Row> rows;
    std::istringstream in(page);
    std::string line;
    bool inTable = false;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.rfind("| key | kind |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (line.empty() || line[0] != '|') {
            inTable = false;
            continue;
        }
        if (!inTable || line.rfind("|---", 0) == 0) continue;
        const std::vector<std::string> cells = Cells(line);
        if (cells.size() < 2) continue;
        std::string key = cells[0];
        if (key.size() > 2 && key.front() == '`' && key.back() == '`') key = key.substr(1, key.size() - 2);
        if (!rows.emplace(key, Row{number, cells[1]}).second) twice->push_back(key);
    }
    return rows;
}

// How a row must name the kind of a key read so.
std::string KindWords(const SettingKey& k) {
    const std::string read = "; " + std::to_string(k.size - 1) + " characters read";
    switch (k.kind) {
        case SettingKind::Num8: return "8 bits" + read;
        case SettingKind::Num16: return "16 bits" + read;
        case SettingKind::Flag: return "switch";
        case SettingKind::Char: return "character";
        case SettingKind::Digit: return "digit";
        case SettingKind::Text: return "text, " + std::to_string(k.size - 1) + " characters";
        case SettingKind::Table26: return "table of 26 characters";
    }
    return "?";
}

bool KindMatches(const SettingKey& k, const std::string& kind) {
    const std::string words = KindWords(k);
    switch (k.kind) {
        case SettingKind::Num8:
        case SettingKind::Num16:
            return (kind.rfind("number, ", 0) == 0 || kind.rfind("colour, ", 0) == 0) && kind.substr(8) == words;
        case SettingKind::Text: return kind == words || kind == words + ", with @X colours";
        default: return kind == words;
    }
}

std::vector<const SettingKey*> TableKeys() {
    std::vector<const SettingKey*> keys;
    for (const SettingKey& k : SettingKeys()) keys.push_back(&k);
    for (const SettingKey& k : ExtendedSettingKeys()) keys.push_back(&k);
    for (const SettingKey& k : NetSettingKeys()) keys.push_back(&k);
    return keys;
}

TEST(SettingsDoc, EveryKeyHasOneRowOfItsKind) {
    const std::string page = ReadPage();
    ASSERT_FALSE(page.empty()) << QAX_SETTINGS_DOC << " can't be read";
    std::vector<std::string> twice;
    const std::map<std::string, Row> rows = KeyRows(page, &twice);
    EXPECT_TRUE(twice.empty()) << "a key with two rows: " << twice.front();
    for (const SettingKey* k : TableKeys()) {
        auto row = rows.find(k->name);
        if (row == rows.end()) {
            ADD_FAILURE() << k->name << " has no row in " << QAX_SETTINGS_DOC;
            continue;
        }
        EXPECT_TRUE(KindMatches(*k, row->second.kind))
            << QAX_SETTINGS_DOC << ":" << row->second.line << ": " << k->name << " is given as '" << row->second.kind
            << "'; it is read as " << KindWords(*k);
    }
}

TEST(SettingsDoc, NoRowNamesAKeyTheRunDoesNotRead) {
    std::vector<std::string> twice;
    const std::map<std::string, Row> rows = KeyRows(ReadPage(), &twice);
    std::map<std::string, bool> known;
    for (const SettingKey* k : TableKeys()) known[k->name] = true;
    for (const auto& [key, row] : rows)
        EXPECT_TRUE(known.count(key)) << QAX_SETTINGS_DOC << ":" << row.line << ": " << key << " is no key of QAXLINE.INI";
}

TEST(SettingsDoc, EveryPaletteKeyIsNamed) {
    const std::string page = ReadPage();
    for (const SettingKey& k : FadeColorKeys())
        EXPECT_NE(page.find(std::string("`") + k.name + "`"), std::string::npos) << k.name << " is not in the page";
}

}  // namespace
