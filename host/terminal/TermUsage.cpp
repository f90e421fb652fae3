// qaxline --help: its text, made from the option table.
#include <string>

#include "host/terminal/TermOptions.h"

namespace {

// --help: the groups of options, one line or more for each, or for a few
// that share one; the help in a column of its own.
std::string MakeUsage() {
    constexpr size_t kOptionColumn = 18;   // the help starts after it and two blanks
    std::string text = "usage: qaxline [options]\n";
    std::string left;   // the options of the line so far
    int onLine = 0;
    for (const TermOption& option : TermOptionTable()) {
        if (option.heading) {
            text += "\n";
            if (*option.heading) text += std::string(option.heading) + "\n";
        }
        if (onLine++ > 0) left += "  ";
        left += option.name;
        if (*option.argument) left += std::string(" ") + option.argument;
        if (!option.help) continue;
        text += "  " + left;
        // Several options on one line are set apart from their help more widely.
        if (onLine > 1) text += "   ";
        else text += std::string(left.size() < kOptionColumn ? kOptionColumn - left.size() : 0, ' ') + "  ";
        for (const char* p = option.help; *p; ++p) {
            text += *p;
            if (*p == '\n') text += std::string(2 + kOptionColumn + 2, ' ');
        }
        text += "\n";
        left.clear();
        onLine = 0;
    }
    return text;
}

}  // namespace

const char* UsageText() {
    static const std::string text = MakeUsage();
    return text.c_str();
}
