// The command line of qaxline and the rules that pick the caller's data.
#include "host/terminal/TermOptions.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "host/door/DropFile.h"
#include "host/terminal/Translit.h"
#include "host/terminal/TermSession.h"

namespace {

constexpr uint16_t kSysopLevel = 65535;
constexpr uint16_t kCallerFlags = 0x0002;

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

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(std::string dir) {
    // Returned whole rather than assigned: g++ 12 at -O3 sees a false
    // overlap (-Wrestrict) in assigning a literal to the parameter.
    if (dir.empty()) return "./";
    if (dir.back() != '/') dir += '/';
    return dir;
}

std::string LoginName() {
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_name;
    if (const char* n = std::getenv("LOGNAME")) return n;
    return "Sysop";
}

// The caller on socket fd, or on standard input/output when fd is none.
void SetSocketOrStdio(TerminalConfig* c, int fd) {
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) {
        c->link = TermLinkSocket;
        c->inFd = c->outFd = fd;
    } else {
        c->link = TermLinkStdio;
    }
}

// A socket that listens has no caller on it: the launcher (systemd's
// Accept=no, inetd's wait) handed over its listener instead of a connection.
bool IsListening(int fd) {
    int listening = 0;
    socklen_t length = sizeof listening;
    return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0;
}

void SetText(HostData* data, size_t offset, size_t size, const std::string& text) {
    HostUserSetText(data->user, offset, size, ArgToCp437(text).c_str());
}

using O = TermOptions;

// A line of the wall is looked for once the wall is read, which tells the
// sysop its lines; any number is taken until then.
constexpr long kLineNumberMax = 2147483647L;
constexpr const char* kLineNumber = "a line number";

// The one list of the options: the parser, --help and the test of README.md's
// table of options all read it.
const TermOption kOptions[] = {
    {.name = "--system", .argument = "DIR", .heading = "Where things are:",
     .help = "the system directory with QAXLINE.INI and the wall (default: .)", .text = &O::system},
    {.name = "--screens", .argument = "DIR",
     .help = "where QLMAIN and QLSTATS (.ANS or .ASC) are (default: the system directory)", .text = &O::screens},
    {.name = "--log", .argument = "FILE", .help = "the system log (default: QAXLINE.LOG in the system directory)",
     .text = &O::log},
    {.name = "--node", .argument = "N|auto",
     .help = "the node number written in the log (default: the drop file's, else\n"
             "auto, the lowest free one; the local console's is local)",
     .number = &O::node, .lo = 0, .hi = 65535, .word = "auto", .wordValue = TerminalNodeAuto},
    {.name = "--stdio", .heading = "Where the caller is (default: this terminal, the local console):",
     .help = "on standard input and output (a door on stdio, socat, inetd, systemd)", .flag = &O::stdio},
    {.name = "--socket", .argument = "FD", .help = "on the inherited socket FD", .number = &O::socketFd, .lo = 0,
     .hi = 1 << 20},
    {.name = "--connect", .argument = "[HOST:]PORT",
     .help = "connect to the BBS that waits for the door on PORT (of HOST, else\nthe loopback)",
     .text = &O::connect},
    {.name = "--telnet",
     .help = "speak telnet on that connection (standard input and output\nunless --socket; never the local console)",
     .flag = &O::telnet},
    {.name = "--charset", .argument = "cp437|utf8|auto",
     .help = "the caller's character set; auto finds it as the session starts\n"
             "(default: auto for telnet and for remote callers without a drop\n"
             "file; utf8 on a UTF-8 local console, else cp437)",
     .choice = &O::charset, .values = {TermCp437, TermUtf8, TermCharsetAutoChoice}},
    {.name = "--dropfile", .argument = "FILE", .heading = "Who the caller is:",
     .help = "DOOR32.SYS or DOOR.SYS (a directory is searched for either)", .text = &O::dropfile},
    {.name = "--name", .argument = "NAME",
     .help = "the caller's name (default on the local console: the login name;\n"
             "a remote caller without a name or drop file is asked for it)",
     .text = &O::name, .given = &O::haveName},
    {.name = "--alias", .argument = "A", .text = &O::alias},
    {.name = "--city", .argument = "C", .text = &O::city},
    {.name = "--state", .argument = "S", .text = &O::state},
    {.name = "--country", .argument = "Y", .text = &O::country},
    {.name = "--phone", .argument = "P", .help = "further fields, with --name", .text = &O::phone},
    {.name = "--level", .argument = "N",
     .help = "security level (default: 65535 on the local console, else the\ndrop file's, else 0)",
     .number = &O::level, .lo = 0, .hi = 65535},
    {.name = "--time-left", .argument = "MIN", .heading = "The session:",
     .help = "minutes the caller has (default: the drop file's, else 60)", .number = &O::timeLeft, .lo = 0,
     .hi = 32767},
    {.name = "--idle-timeout", .argument = "SEC",
     .help = "end the run after SEC seconds without a key; 0: never (default 300);\n"
             "the bell rings once 30 s before (half the time-out if shorter)",
     .number = &O::idleTimeout, .lo = 0, .hi = 86400},
    {.name = "--speed", .argument = "BPS", .help = "connection speed (default: the drop file's, else 0, no limit)",
     .number = &O::speed, .lo = 0, .hi = 2147483647L},
    {.name = "--date-order", .argument = "dmy|mdy", .help = "dates day first or month first (default dmy)",
     .choice = &O::dateOrder, .values = {1, 0}},
    {.name = "--user-count", .argument = "N",
     .help = "number of users on the system, for the statistics (default 100)", .number = &O::userCount, .lo = 0,
     .hi = 65535},
    {.name = "--init", .argument = "DIR", .heading = "Without a caller:",
     .help = "make DIR a system directory from the installed sample board\n(files already there are kept), then end",
     .text = &O::init, .given = &O::haveInit},
    {.name = "--check",
     .help = "look over QAXLINE.INI and the files that go with it, write nothing,\n"
             "and exit: 0 nothing to say, 1 warnings, 3 errors",
     .flag = &O::check},
    {.name = "--list",
     .heading = "The sysop's tools, which run with no caller (exit status 2 for bad arguments,\n"
                "3 when the system directory or the output can't be used):",
     .help = "the wall as text: each line's number, text, writer, date and time,\n"
             "as stored (macro codes as typed, digits unmasked)",
     .flag = &O::list},
    {.name = "--json", .help = "with --list or --stats: JSON instead of text", .flag = &O::json},
    {.name = "--show",
     .help = "the wall on this terminal in its colours, as a caller sees it\nbefore the main menu (in --charset)",
     .flag = &O::show},
    {.name = "--export", .argument = "text|ansi|html|html-list|json",
     .help = "the wall as callers see it:\n"
             "--list's text, an .ANS file of the main screen, a web page of\n"
             "the main screen, a web page of the lines alone, or JSON;\n"
             "macros as for a caller with no name, digits masked",
     .choice = &O::exportFormat, .values = {ExportText, ExportAnsi, ExportHtml, ExportHtmlList, ExportJson}},
    {.name = "--output", .argument = "FILE",
     .help = "with --export: written to FILE (under a temporary name, then\nrenamed) instead of standard output",
     .text = &O::output},
    {.name = "--title", .argument = "TEXT",
     .help = "with --export html or html-list: the page's title (default: the\nsystem directory's name)",
     .text = &O::title, .given = &O::haveTitle},
    {.name = "--delete", .argument = "N",
     .help = "the Xtra menu's delete of line N (from 1, the top): DeletedString\nand the reason",
     .number = &O::deleteLine, .lo = 0, .hi = kLineNumberMax, .numberIs = kLineNumber},
    {.name = "--reason", .argument = "TEXT", .help = "with --delete: the reason (default: no reason given)",
     .text = &O::reason, .given = &O::haveReason},
    {.name = "--replace", .argument = "N TEXT",
     .help = "the Xtra menu's replace: TEXT, with @Xhh colour codes, as line N", .number = &O::replaceLine,
     .lo = 0, .hi = kLineNumberMax, .numberIs = kLineNumber, .second = &O::replaceText},
    {.name = "--writer", .argument = "N NAME",
     .help = "the Xtra menu's change of writer: NAME (at most 25 characters)\nas the writer of line N",
     .number = &O::writerLine, .lo = 0, .hi = kLineNumberMax, .numberIs = kLineNumber, .second = &O::writerName},
    {.name = "--stats", .help = "the statistics screen's figures: the counters and the top writers",
     .flag = &O::stats},
    {.name = "--net-import",
     .help = "what is new in the FTN link's NetMessageBase, onto the wall (for\nthe tosser's hook after a toss, or a path unit)",
     .flag = &O::netImport},
    {.name = "--net-send",
     .help = "the lines the FTN link has not yet sent: their packets into\nNetOutbound, then NetTossCommand",
     .flag = &O::netSend},
    {.name = "--help", .shortName = "-h", .heading = "", .help = "this text", .flag = &O::help},
    {.name = "--version", .help = "the version", .flag = &O::version},
};

const TermOption* FindOption(const std::string& arg) {
    for (const TermOption& option : kOptions)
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

// --help: the groups of options, one line or more for each, or for a few
// that share one; the help in a column of its own.
std::string MakeUsage() {
    constexpr size_t kOptionColumn = 18;   // the help starts after it and two blanks
    std::string text = "usage: qaxline [options]\n";
    std::string left;   // the options of the line so far
    int onLine = 0;
    for (const TermOption& option : kOptions) {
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

std::span<const TermOption> TermOptionTable() { return kOptions; }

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

bool ConfigFromOptions(const TermOptions& o, TerminalConfig* c, std::string* error, int* exitStatus) {
    *c = TerminalConfig{};
    int unused = 0;
    int& status = exitStatus ? *exitStatus : unused;
    status = TerminalExitUnusable;
    std::string system = WithSlash(o.system.empty() ? "." : o.system);
    if (!IsDirectory(system)) {
        *error = "the system directory " + system + " does not exist";
        return false;
    }
    if (system.size() >= HostSystemPathSize) {
        *error = "the system directory's path is longer than " + std::to_string(HostSystemPathSize - 1) + " characters";
        return false;
    }
    status = TerminalExitUsage;
    c->systemDir = system;
    c->screensDir = o.screens.empty() ? system : WithSlash(o.screens);
    c->logPath = o.log.empty() ? system + "QAXLINE.LOG" : o.log;
    CopyToField(c->data.systemPath, sizeof c->data.systemPath, system.c_str());

    DropInfo drop{};
    bool haveDrop = false;
    if (!o.dropfile.empty()) {
        char message[256];
        if (!DropFileRead(o.dropfile.c_str(), &drop, message, sizeof message)) {
            *error = message;
            return false;
        }
        haveDrop = true;
    }

    // Where the caller is. A handle that is not a socket is never taken as
    // the caller: it may be -1, or a file the BBS happens to have open under
    // that number. The door is then on stdio, as some BBSes run it.
    if (!o.connect.empty()) {
        // Connected when the run starts; a drop file's handle is then -1.
        if (!TermConnectTarget(o.connect, &c->connectHost, &c->connectPort, error)) return false;
        c->link = TermLinkSocket;
        c->inFd = c->outFd = -1;
    } else if (o.socketFd >= 0) {
        if (fcntl(int(o.socketFd), F_GETFD) < 0) {
            *error = "--socket " + std::to_string(o.socketFd) + " is not an open descriptor";
            status = TerminalExitNoConnection;
            return false;
        }
        SetSocketOrStdio(c, int(o.socketFd));
    } else if (o.stdio) {
        c->link = TermLinkStdio;
    } else if (haveDrop && drop.commType == DropCommSocket) {
        SetSocketOrStdio(c, drop.commHandle);
    } else if ((haveDrop && drop.commType != DropCommLocal) || o.telnet) {
        // Telnet is spoken only to a remote caller, never to the console.
        c->link = TermLinkStdio;
    } else {
        c->link = TermLinkConsole;
    }
    const bool remote = c->link != TermLinkConsole;
    if (remote && c->connectPort.empty() && (IsListening(c->inFd) || IsListening(c->outFd))) {
        const std::string what = o.socketFd >= 0            ? "--socket " + std::to_string(o.socketFd)
                                 : c->link == TermLinkSocket ? "the drop file's socket " + std::to_string(c->inFd)
                                                             : std::string("standard input");
        *error = what + " is a listening socket, not a caller's connection: have the launcher accept each "
                        "connection (systemd Accept=yes, inetd nowait)";
        // Under inetd's wait standard error is that socket too: no one would
        // read the line there, and the write would end the run by SIGPIPE.
        if (IsListening(2)) {
            openlog("qaxline", LOG_PID, LOG_USER);
            syslog(LOG_ERR, "%s", error->c_str());
            closelog();
            const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null >= 0 && null != 2) {
                dup2(null, 2);
                close(null);
            }
        }
        status = TerminalExitNoConnection;
        return false;
    }
    c->telnet = o.telnet;

    // A door's BBS translates for its callers, unless the door speaks telnet itself.
    if (o.charset == TermCharsetAutoChoice) c->charsetAuto = true;
    else if (o.charset >= 0) c->charset = TermCharset(o.charset);
    else if (!remote) c->charset = TerminalConsoleCharset();
    else c->charsetAuto = o.telnet || !haveDrop;

    // Who the caller is.
    HostData& d = c->data;
    if (haveDrop) {
        DropInfoToHostData(drop, &d);
        c->asciiTerminal = !drop.ansi;
    } else {
        std::string name = o.haveName ? o.name : remote ? "" : LoginName();
        SetText(&d, HostUserNameOffset, HostUserNameSize, name);
        SetText(&d, HostUserAliasOffset, HostUserAliasSize, o.alias);
        SetText(&d, HostUserCityOffset, HostUserCitySize, o.city);
        SetText(&d, HostUserStateOffset, HostUserStateSize, o.state);
        SetText(&d, HostUserCountryOffset, HostUserCountrySize, o.country);
        SetText(&d, HostUserPhoneOffset, HostUserPhoneSize, o.phone);
        PutLe16(d.user + HostUserFlagsOffset, kCallerFlags);
        PutLe16(d.user + HostUserLevelOffset, remote ? 0 : kSysopLevel);
        c->askName = remote && ArgToCp437(name).empty();
    }
    if (o.level >= 0) PutLe16(d.user + HostUserLevelOffset, uint16_t(o.level));

    // A number given wins; else the lowest free one, but the sysop on this
    // terminal is the local console.
    if (o.node != -1) c->node = int(o.node);
    else if (haveDrop && drop.node > 0) c->node = drop.node;
    else c->node = remote ? TerminalNodeAuto : TerminalNodeLocal;
    if (o.timeLeft >= 0) c->timeLeftMinutes = int(o.timeLeft);
    else if (haveDrop && drop.minutesLeft >= 0) c->timeLeftMinutes = drop.minutesLeft;
    else if (haveDrop && drop.secondsLeft >= 0) c->timeLeftMinutes = drop.secondsLeft / 60;
    if (o.idleTimeout >= 0) c->idleTimeoutSeconds = int(o.idleTimeout);
    if (o.speed >= 0) d.connectSpeed = int32_t(o.speed);
    else if (!haveDrop) d.connectSpeed = 0;
    d.userCount = uint16_t(o.userCount >= 0 ? o.userCount : 100);
    PutLe16(d.config + HostConfigDateOrderOffset, uint16_t(o.dateOrder == 0 ? 0 : 1));
    return true;
}

const char* UsageText() {
    static const std::string text = MakeUsage();
    return text.c_str();
}
