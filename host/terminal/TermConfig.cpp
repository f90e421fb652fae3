// The run qaxline's options describe: where the caller is, who he is, which
// character set his terminal takes, from the options and the drop file.
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/door/DropFile.h"
#include "host/terminal/TermOptions.h"
#include "host/terminal/TermSession.h"

namespace {

constexpr uint16_t kSysopLevel = 65535;
constexpr uint16_t kCallerFlags = 0x0002;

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

}  // namespace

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
