// The command line of qaxline and the rules that pick the caller's data.
#include "host/terminal/TermOptions.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/door/DropFile.h"
#include "host/terminal/Cp437.h"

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

void SetText(HostData* data, size_t offset, size_t size, const std::string& text) {
    HostUserSetText(data->user, offset, size, ArgToCp437(text).c_str());
}

}  // namespace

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
            int cp = UnicodeToCp437(u);
            out += cp >= 0x20 && cp != 0x7F ? char(cp) : '?';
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
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i], value;
        bool inlineValue = false;
        size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        auto flag = [&](bool* target) {
            if (inlineValue) {
                *error = arg + " takes no value";
                return false;
            }
            *target = true;
            return true;
        };
        auto take = [&](std::string* target) {
            if (!inlineValue) {
                if (i + 1 >= argc) {
                    *error = arg + " needs a value";
                    return false;
                }
                value = argv[++i];
            }
            *target = value;
            return true;
        };
        auto number = [&](long lo, long hi, long* target) {
            std::string v;
            if (!take(&v)) return false;
            if (!ParseNumber(v, lo, hi, target)) {
                *error = arg + ": not a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ": " + v;
                return false;
            }
            return true;
        };
        bool ok = true;
        std::string v;
        if (arg == "--system") ok = take(&o->system);
        else if (arg == "--screens") ok = take(&o->screens);
        else if (arg == "--log") ok = take(&o->log);
        else if (arg == "--node") ok = number(0, 65535, &o->node);
        else if (arg == "--stdio") ok = flag(&o->stdio);
        else if (arg == "--socket") ok = number(0, 1 << 20, &o->socketFd);
        else if (arg == "--telnet") ok = flag(&o->telnet);
        else if (arg == "--charset") {
            ok = take(&v);
            if (ok && v == "cp437") o->charset = TermCp437;
            else if (ok && v == "utf8") o->charset = TermUtf8;
            else if (ok) {
                *error = "--charset takes cp437 or utf8, not " + v;
                ok = false;
            }
        } else if (arg == "--dropfile") ok = take(&o->dropfile);
        else if (arg == "--name") ok = take(&o->name) && (o->haveName = true);
        else if (arg == "--alias") ok = take(&o->alias);
        else if (arg == "--level") ok = number(0, 65535, &o->level);
        else if (arg == "--city") ok = take(&o->city);
        else if (arg == "--state") ok = take(&o->state);
        else if (arg == "--country") ok = take(&o->country);
        else if (arg == "--phone") ok = take(&o->phone);
        else if (arg == "--time-left") ok = number(0, 32767, &o->timeLeft);
        else if (arg == "--idle-timeout") ok = number(0, 86400, &o->idleTimeout);
        else if (arg == "--speed") ok = number(0, 2147483647L, &o->speed);
        else if (arg == "--user-count") ok = number(0, 65535, &o->userCount);
        else if (arg == "--date-order") {
            ok = take(&v);
            if (ok && v == "dmy") o->dateOrder = 1;
            else if (ok && v == "mdy") o->dateOrder = 0;
            else if (ok) {
                *error = "--date-order takes dmy or mdy, not " + v;
                ok = false;
            }
        } else if (arg == "--help" || arg == "-h") ok = flag(&o->help);
        else if (arg == "--version") ok = flag(&o->version);
        else {
            *error = "unknown option " + arg;
            ok = false;
        }
        if (!ok) return false;
    }
    if (o->stdio && o->socketFd >= 0) {
        *error = "--stdio and --socket exclude each other";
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
    return true;
}

bool ConfigFromOptions(const TermOptions& o, TerminalConfig* c, std::string* error) {
    *c = TerminalConfig{};
    std::string system = WithSlash(o.system.empty() ? "." : o.system);
    if (!IsDirectory(system)) {
        *error = "the system directory " + system + " does not exist";
        return false;
    }
    if (system.size() >= HostSystemPathSize) {
        *error = "the system directory's path is longer than " + std::to_string(HostSystemPathSize - 1) + " characters";
        return false;
    }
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
    if (o.socketFd >= 0) {
        if (fcntl(int(o.socketFd), F_GETFD) < 0) {
            *error = "--socket " + std::to_string(o.socketFd) + " is not an open descriptor";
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
    c->telnet = o.telnet;

    if (o.charset >= 0) c->charset = TermCharset(o.charset);
    else c->charset = !remote && TerminalLocaleIsUtf8() ? TermUtf8 : TermCp437;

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

    c->node = o.node >= 0 ? int(o.node) : haveDrop && drop.node > 0 ? drop.node : 1;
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
    return "usage: qaxline [options]\n"
           "\n"
           "Where things are:\n"
           "  --system DIR        the system directory with QAXLINE.INI and the wall (default: .)\n"
           "  --screens DIR       where QLMAIN and QLSTATS (.ANS or .ASC) are (default: the system directory)\n"
           "  --log FILE          the system log (default: QAXLINE.LOG in the system directory)\n"
           "  --node N            the node number written in the log (default: the drop file's, else 1)\n"
           "\n"
           "Where the caller is (default: this terminal, the local console):\n"
           "  --stdio             on standard input and output (a door on stdio, socat, inetd, systemd)\n"
           "  --socket FD         on the inherited socket FD\n"
           "  --telnet            speak telnet on that connection (standard input and output\n"
           "                      unless --socket; never the local console)\n"
           "  --charset cp437|utf8  the caller's character set (default: utf8 on a UTF-8 local console,\n"
           "                      cp437 for remote callers)\n"
           "\n"
           "Who the caller is:\n"
           "  --dropfile FILE     DOOR32.SYS or DOOR.SYS (a directory is searched for either)\n"
           "  --name NAME         the caller's name (default on the local console: the login name;\n"
           "                      a remote caller without a name or drop file is asked for it)\n"
           "  --alias A  --city C  --state S  --country Y  --phone P   further fields, with --name\n"
           "  --level N           security level (default: 65535 on the local console, else the\n"
           "                      drop file's, else 0)\n"
           "\n"
           "The session:\n"
           "  --time-left MIN     minutes the caller has (default: the drop file's, else 60)\n"
           "  --idle-timeout SEC  end the run after SEC seconds without a key; 0: never (default 300);\n"
           "                      the bell rings once 30 s before (half the time-out if shorter)\n"
           "  --speed BPS         connection speed (default: the drop file's, else 0, no limit)\n"
           "  --date-order dmy|mdy  dates day first or month first (default dmy)\n"
           "  --user-count N      number of users on the system, for the statistics (default 100)\n"
           "\n"
           "  --help              this text\n"
           "  --version           the version\n";
}
