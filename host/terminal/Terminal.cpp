// The terminal host's session: the connection set up and put back, the
// plug-in's run, and the files the host keeps between runs.
#include "host/terminal/Terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/posix/IniFile.h"
#include "host/posix/PosixFiles.h"
#include "host/posix/PosixRuntime.h"
#include "host/terminal/TermCharset.h"
#include "host/terminal/TermSession.h"
#include "host/terminal/TermState.h"

using namespace term;

namespace {

// --- the last caller ----------------------------------------------------------

std::string LastCallerPath() { return gT->cfg.systemDir + TerminalLastCallerFile; }

std::string ReadLastCaller() {
    std::string name;
    int fd = HostPosixOpenFile(LastCallerPath().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return name;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        LogError("QAXLine : QAXHOST.LST is not a regular file, not read");
        return name;
    }
    char buf[HostUserNameSize];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    for (ssize_t i = 0; i < n; ++i) {
        uint8_t c = uint8_t(buf[i]);
        if (c == '\n' || c == '\r') break;
        if (c >= 0x20 && c != 0x7F) name += char(c);
    }
    return name;
}

void WriteLastCaller() {
    std::string name = HostUserName();
    if (name.empty()) return;
    std::string path = LastCallerPath();
    // What is there and no regular file (a FIFO, a directory) is not replaced.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !(S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))) {
        LogError("QAXLine : QAXHOST.LST is not a regular file, not written");
        return;
    }
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    // The name is this process's own: what is there is a dead run's or
    // planted, and goes; the new file is made exclusively.
    ::unlink(tmp.c_str());
    int fd = HostPosixOpenFile(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return;
    name += '\n';
    bool ok = ::write(fd, name.data(), name.size()) == ssize_t(name.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) ::unlink(tmp.c_str());
}

// Whether standard error leads somewhere else than the caller's connection
// (a journal, a file, the sysop's terminal): not the terminal or socket he
// is on, by file identity or, for a terminal, by device.
bool StderrApart(const TerminalConfig& c) {
    struct stat err;
    if (::fstat(2, &err) != 0) return false;
    const bool errTerminal = S_ISCHR(err.st_mode);
    for (int fd : {c.inFd, c.outFd}) {
        struct stat st;
        if (::fstat(fd, &st) != 0) continue;
        if (st.st_dev == err.st_dev && st.st_ino == err.st_ino) return false;
        if (errTerminal && S_ISCHR(st.st_mode) && st.st_rdev == err.st_rdev) return false;
        // /dev/tty is whichever terminal controls the process: the caller's, when he is on one.
        if (errTerminal && err.st_rdev == makedev(5, 0) && isatty(fd)) return false;
    }
    return true;
}

void CallPlugin() { PluginMain(0, nullptr); }

// Whether the log file is in the system directory, which a refused run
// leaves as it found it.
// The same directory by its identity, whatever the two paths spell; when
// either can't be looked at, taken as the same (the lines are held).
bool LogInSystemDir(const TerminalConfig& c) {
    const size_t slash = c.logPath.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : c.logPath.substr(0, slash);
    struct stat a, b;
    if (::stat(dir.c_str(), &a) != 0 || ::stat(c.systemDir.empty() ? "." : c.systemDir.c_str(), &b) != 0) return true;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool TerminalLocaleIsUtf8() {
    const char* set = std::setlocale(LC_CTYPE, "");
    (void)set;
    const char* cs = nl_langinfo(CODESET);
    return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

TermCharset TerminalConsoleCharset() { return TerminalLocaleIsUtf8() ? TermUtf8 : TermCp437For(std::getenv("TERM")); }

bool TerminalOpen(const TerminalConfig& config, std::string* error) {
    if (gT) TerminalClose();
    gT = new Term();
    Term& t = *gT;
    t.cfg = config;
    t.data = config.data;
    t.log.path = config.logPath;
    t.log.node = config.node;
    OutReset(&t.out, config.charset);
    KeyDecoderReset(&t.keys, config.charset == TermUtf8);
    TookKey(t);
    t.deadlineMs = t.lastKeyMs + int64_t(config.timeLeftMinutes) * 60000;
    HostPosixSeedRandom(1);

    InstallSignals();
    if (isatty(config.inFd) && tcgetattr(config.inFd, &t.savedTios) == 0) {
        termios raw = t.savedTios;
        cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(config.inFd, TCSANOW, &raw) == 0) t.rawSet = true;
    }
    if (config.telnet) {
        if (!TelnetInit(&t.telnet, TelnetSendRaw, &t.cfg.outFd)) {
            if (error) *error = "telnet could not be set up";
            TerminalClose();
            return false;
        }
        t.telnetOn = true;
        // A character set given is the only one a client's CHARSET request may get.
        if (!config.charsetAuto)
            t.telnet.charsetsTaken = config.charset == TermUtf8 ? TelnetCharsetUtf8 : TelnetCharsetCp437;
        TelnetStart(&t.telnet, false);
    }

    t.log.stderrApart = StderrApart(config);
    HostInstallServices(Services());
    HostInstallData(&t.data);
    t.lastCaller = ReadLastCaller();
    IniForget();
    // Drawn as ANSI all the same: the menus show their choice only by colour
    // and the editor needs cursor moves; a caller his BBS marks ASCII may
    // well have an ANSI terminal. The log tells the sysop why a screen looked wrong.
    if (config.asciiTerminal)
        Log("QAXLine : the drop file gives a plain ASCII terminal; QAXLine needs ANSI and draws with it");
    return true;
}

void TerminalClose() {
    if (!gT) return;
    Term& t = *gT;
    t.closing = true;
    if (!t.gone) {
        OutUpdate(&t.out);
        OutPlainColors(&t.out);
        try {
            t.endHook = nullptr;
            Send();
        } catch (const Return&) {
        }
    }
    if (t.rawSet) tcsetattr(t.cfg.inFd, TCSANOW, &t.savedTios);
    if (t.telnetOn) TelnetFree(&t.telnet);
    WatchStop(t);
    if (!t.refused) WriteLastCaller();
    HostInstallServices(nullptr);
    HostInstallData(nullptr);
    delete gT;
    gT = nullptr;
    RestoreSignals();
}

bool TerminalCall(void (*fn)()) {
    bool returned = false;
    try {
        fn();
    } catch (const Return&) {
        returned = true;
    }
    gT->endHook = nullptr;
    gT->keyHook = nullptr;
    return returned;
}

bool TerminalSystemDirUsable() {
    Term& t = *gT;
    const int error = HostPosixProbeDirectory(t.cfg.systemDir.c_str());
    if (error == HostErrNone) return true;
    TerminalRefuse("QAXLine : Can't create files in the system directory " + t.cfg.systemDir.substr(0, 200) + " (" +
                   HostFileErrorText(error) + "), no session is run");
    return false;
}

int TerminalEndReason() { return gT ? gT->endReason : 0; }

TermOut* TerminalOutput() { return gT ? &gT->out : nullptr; }

int TerminalRun(const TerminalConfig& given) {
    TerminalConfig config = given;
    TermSession session;
    std::string error;
    if (int status = TermSessionPrepare(&config, &session, &error)) {
        TermSayError(error);
        return status;
    }
    if (!TerminalOpen(config, &error)) {
        TermSayError(error);
        TermSessionRelease(&config, &session);
        return TerminalExitNoConnection;
    }
    // A run refused writes no file into the system directory: its log lines
    // wait for the session (and go to standard error and syslog otherwise).
    gT->session = &session;
    gT->log.holding = LogInSystemDir(config);
    // Before the caller types a thing: a wall that can take no line, no
    // statistics and no log is no use to him.
    if (!TerminalSystemDirUsable()) {
        gT->refused = true;
        TermLogRelease(&gT->log, false);
        TerminalClose();
        TermSessionRelease(&config, &session);
        return TerminalExitUnusable;
    }
    // Before anything is drawn: the probe draws at the start of a row and
    // takes its cells back.
    if (config.charsetAuto) {
        try {
            session.charsetLine = TerminalFindCharset();
        } catch (const Return&) {
        }
    }
    // The plug-in's settings first: its session (node, name, first log
    // line) begins once they are usable (BeginSession), so a caller of a
    // board they don't serve is told so before his name is asked.
    if (!gT->endReason) TerminalCall(CallPlugin);
    gT->closing = true;
    int reason = gT->endReason;
    if (!gT->sessionBegun) {
        // Refused: its lines to syslog only. Else it ended before that (a
        // hang-up during the search) and is logged as any session.
        TermLogRelease(&gT->log, !gT->refused);
        if (!gT->refused) TermSessionLogStart(session);
    }
    if (!gT->gone && (reason == HostEndTimeUp || reason == HostEndIdle)) {
        const char* why = reason == HostEndTimeUp ? "\x07\r\nYour time is up.\r\n" : "\x07\r\nNo key for too long: good-bye.\r\n";
        try {
            gT->endReason = 0;
            Write(why, std::strlen(why));
        } catch (const Return&) {
        }
    }
    if (!gT->refused) TermSessionLogEnd(session, reason);
    const int status = gT->runFailure || gT->refused ? TerminalExitUnusable : TerminalExitSession;
    TerminalClose();
    TermSessionRelease(&config, &session);
    return status;
}
