// The command line of qaxline read into TermOptions, by the option table.
#include "host/terminal/TermOptions.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "host/terminal/Translit.h"

namespace {

bool ParseNumber(const std::string& text, long lo, long hi, long* out) {
    if (text.empty() || text.size() > 10) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

const TermOption* FindOption(const std::string& arg) {
    for (const TermOption& option : TermOptionTable())
        if (arg == option.name || (option.shortName && arg == option.shortName)) return &option;
    return nullptr;
}

// The words of a choice's argument ("dmy|mdy").
std::vector<std::string> ChoiceWords(const char* argument) {
    std::vector<std::string> words(1);
    for (const char* p = argument; *p; ++p) {
        if (*p == '|') words.emplace_back();
        else words.back() += *p;
    }
    return words;
}

// Sets the option's field from the value given with it.
bool TakeValue(const TermOption& option, const std::string& value, TermOptions* o, std::string* error) {
    const std::string arg = option.name;
    if (option.text) {
        o->*option.text = value;
        return true;
    }
    if (option.number) {
        if (ParseNumber(value, option.lo, option.hi, &(o->*option.number))) return true;
        if (option.word && value == option.word) {
            o->*option.number = option.wordValue;
            return true;
        }
        if (option.numberIs)
            *error = arg + ": not " + option.numberIs + ": " + value;
        else
            *error = arg + ": not a number from " + std::to_string(option.lo) + " to " + std::to_string(option.hi) +
                     (option.word ? std::string(" or ") + option.word : "") + ": " + value;
        return false;
    }
    std::vector<std::string> words = ChoiceWords(option.argument);
    for (size_t k = 0; k < words.size() && k < std::size(option.values); ++k) {
        if (value == words[k]) {
            o->*option.choice = option.values[k];
            return true;
        }
    }
    *error = arg + " takes " + words[0];
    for (size_t k = 1; k < words.size(); ++k) *error += " or " + words[k];
    *error += ", not " + value;
    return false;
}

// The sysop's commands given, by name.
std::vector<std::string> ToolCommands(const TermOptions& o) {
    std::vector<std::string> given;
    if (o.list) given.push_back("--list");
    if (o.show) given.push_back("--show");
    if (o.exportFormat >= 0) given.push_back("--export");
    if (o.deleteLine >= 0) given.push_back("--delete");
    if (o.replaceLine >= 0) given.push_back("--replace");
    if (o.writerLine >= 0) given.push_back("--writer");
    if (o.stats) given.push_back("--stats");
    if (o.netSend) given.push_back("--net-send");
    if (o.netImport) given.push_back("--net-import");
    return given;
}

// A command runs alone, with the options that go with it and none of a
// caller's.
bool ToolOptionsFit(const TermOptions& o, std::string* error) {
    const std::vector<std::string> commands = ToolCommands(o);
    if (commands.size() > 1) {
        *error = commands[0] + " and " + commands[1] + " exclude each other";
        return false;
    }
    if (o.json && !o.list && !o.stats) {
        *error = "--json goes with --list or --stats";
        return false;
    }
    if (!o.output.empty() && o.exportFormat < 0) {
        *error = "--output goes with --export";
        return false;
    }
    if (o.haveTitle && o.exportFormat != ExportHtml && o.exportFormat != ExportHtmlList) {
        *error = "--title goes with --export html or html-list";
        return false;
    }
    if (o.haveReason && o.deleteLine < 0) {
        *error = "--reason goes with --delete";
        return false;
    }
    if (commands.empty()) return true;
    const std::pair<bool, const char*> session[] = {
        {o.stdio, "--stdio"},         {o.socketFd >= 0, "--socket"},      {o.telnet, "--telnet"},
        {!o.dropfile.empty(), "--dropfile"}, {o.haveName, "--name"},     {o.level >= 0, "--level"},
        {o.timeLeft >= 0, "--time-left"},    {o.idleTimeout >= 0, "--idle-timeout"}, {o.speed >= 0, "--speed"},
    };
    for (const auto& [given, name] : session) {
        if (!given) continue;
        *error = commands[0] + " runs with no caller: " + name + " is for a session";
        return false;
    }
    return true;
}

}  // namespace

bool ToolCommandGiven(const TermOptions& options) { return !ToolCommands(options).empty(); }

std::string ArgToCp437(const std::string& arg) {
    std::string out;
    size_t i = 0;
    while (i < arg.size()) {
        uint8_t c = uint8_t(arg[i]);
        if (c < 0x80) {
            out += (c < 0x20 || c == 0x7F) ? '?' : char(c);
            ++i;
            continue;
        }
        int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool valid = len > 0 && i + size_t(len) <= arg.size();
        uint32_t u = valid ? uint32_t(c & (0x7F >> len)) : 0;
        for (int k = 1; valid && k < len; ++k) {
            uint8_t b = uint8_t(arg[i + size_t(k)]);
            if ((b & 0xC0) != 0x80) valid = false;
            else u = (u << 6) | (b & 0x3F);
        }
        if (valid) {
            const int cp = TranslitToCp437(u);
            if (cp != TranslitNothing) out += char(cp);
            i += size_t(len);
        } else {
            out += char(c);   // not UTF-8: taken as a CP437 byte
            ++i;
        }
    }
    return out;
}

bool ParseOptions(int argc, char** argv, TermOptions* o, std::string* error) {
    *o = TermOptions{};
    // Given again, an option would quietly undo what it said first.
    std::vector<const TermOption*> given;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i], value;
        bool inlineValue = false;
        size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        const TermOption* option = FindOption(arg);
        if (!option) {
            *error = "unknown option " + arg;
            return false;
        }
        if (std::find(given.begin(), given.end(), option) != given.end()) {
            *error = std::string(option->name) + " is given twice";
            return false;
        }
        given.push_back(option);
        if (option->flag) {
            if (inlineValue) {
                *error = arg + " takes no value";
                return false;
            }
            o->*option->flag = true;
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= argc) {
                *error = arg + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (!TakeValue(*option, value, o, error)) return false;
        if (option->given) o->*option->given = true;
        if (option->second) {
            if (i + 1 >= argc) {
                *error = arg + " needs " + option->argument;
                return false;
            }
            o->*option->second = argv[++i];
        }
    }
    if (o->stdio && o->socketFd >= 0) {
        *error = "--stdio and --socket exclude each other";
        return false;
    }
    if (!o->connect.empty() && (o->stdio || o->socketFd >= 0)) {
        *error = "--connect excludes --stdio and --socket";
        return false;
    }
    if (!o->dropfile.empty() && o->haveName) {
        *error = "--dropfile and --name exclude each other";
        return false;
    }
    if (!o->haveName && (!o->alias.empty() || !o->city.empty() || !o->state.empty() || !o->country.empty() ||
                         !o->phone.empty())) {
        *error = "--alias, --city, --state, --country and --phone go with --name";
        return false;
    }
    return ToolOptionsFit(*o, error);
}
