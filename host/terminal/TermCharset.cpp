// Finding the caller's character set when the session starts.
#include "host/terminal/TermCharset.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/terminal/TermState.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr int kWaiting = -2;   // a source that has not said yet

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool NamedCp437(const TelnetTerminal& t) {
    for (int i = 0; i < t.termTypeCount; ++i)
        if (TermTypeIsCp437(t.termTypes[i])) return true;
    return false;
}

int OfKind(TelnetCharset kind) {
    return kind == TelnetCharsetUtf8 ? TermUtf8 : kind == TelnetCharsetCp437 ? TermCp437 : -1;
}

// What the telnet client told, in the order of trust: a character set, or
// -1 when it said nothing of use, or kWaiting.
int TelnetVerdict(const TelnetTerminal& t, std::string* how) {
    if (t.charset == TelnetAnswered) {
        const int c = OfKind(TelnetCharsetKind(t.charsetName, std::strlen(t.charsetName)));
        if (c >= 0) {
            *how = std::string("telnet CHARSET accepted ") + t.charsetName;
            return c;
        }
    } else if (t.charset == TelnetWaiting) {
        return kWaiting;
    }
    if (t.environ == TelnetAnswered) {
        // The first one set overrides the others, as in a C program.
        const struct {
            const char *name, *value;
        } vars[] = {{"LC_ALL", t.lcAll}, {"LC_CTYPE", t.lcCtype}, {"LANG", t.lang}};
        for (const auto& v : vars) {
            if (!*v.value) continue;
            const int c = TermCharsetOfLocale(v.value);
            if (c < 0) break;
            *how = std::string("telnet NEW-ENVIRON ") + v.name + "=" + v.value;
            return c == TermCp437NoC1 && NamedCp437(t) ? TermCp437 : c;
        }
    } else if (t.environ == TelnetWaiting) {
        return kWaiting;
    }
    for (int i = 0; i < t.termTypeCount; ++i) {
        const int c = TermCharsetOfTermType(t.termTypes[i]);
        if (c < 0) continue;
        *how = std::string("telnet terminal type ") + t.termTypes[i];
        return c;
    }
    return t.termType == TelnetWaiting ? kWaiting : -1;
}

// Keeps the caller's bytes for his keys, up to the bound.
void Typed(TermCharsetSearch* s, const uint8_t* p, size_t n) {
    const size_t room = TermCharsetTypedMax - s->typed.size();
    if (n > room) s->typedDropped = true;
    s->typed.append(reinterpret_cast<const char*>(p), n < room ? n : room);
}

void Found(TermCharsetSearch* s, TermCharset charset, std::string how, int64_t nowMs) {
    s->phase = TermCharsetFoundPhase;
    s->charset = charset;
    s->how = std::move(how);
    s->foundMs = nowMs - s->startMs;
    // A report begun but not finished is the caller's keys after all.
    Typed(s, s->report, s->reportLength);
    s->reportLength = 0;
}

// Whether the report held so far, with b after it, can still be one.
bool ReportGoesOn(const TermCharsetSearch& s, uint8_t b) {
    if (s.reportLength == 1) return b == '[';
    if (s.reportLength + 1 >= sizeof s.report) return false;
    return (b >= '0' && b <= '9') || b == ';' || b == 'R';
}

// The column of a whole report ESC [ row ; col R, 0 when it is none.
int ReportColumn(const uint8_t* p, size_t n) {
    const std::string text(reinterpret_cast<const char*>(p) + 2, n - 3);
    const size_t semi = text.find(';');
    if (semi == std::string::npos || semi == 0 || semi + 1 >= text.size() || text.size() > 9) return 0;
    if (text.find_first_not_of("0123456789", semi + 1) != std::string::npos) return 0;
    if (text.find_first_not_of("0123456789") != semi) return 0;
    return std::atoi(text.c_str() + semi + 1);
}

}  // namespace

int TermCharsetOfLocale(const char* value) {
    std::string_view v(value);
    if (v.empty()) return -1;
    const size_t dot = v.find('.');
    std::string_view codeset = dot == std::string_view::npos ? v : v.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    const int c = OfKind(TelnetCharsetKind(codeset.data(), codeset.size()));
    if (c >= 0) return c;
    // "de_DE.ISO-8859-1" names a set that is not UTF-8, nor CP437; "C" and
    // "de_DE" name none.
    return dot == std::string_view::npos ? -1 : TermCp437NoC1;
}

bool TermTypeIsCp437(const char* name) {
    const std::string n = Lower(name ? name : "");
    for (const char* bbs : {"ansi", "ansi-bbs", "pc-ansi", "pcansi", "syncterm", "cterm", "netrunner", "mtelnet"})
        if (n == bbs) return true;
    return false;
}

// Terminals that speak UTF-8 are today's emulators, which erase in their
// current background; screen does so only when set up to.
bool TermErasesInColour(TermCharset charset, const TelnetTerminal* t, const char* term) {
    if (charset != TermUtf8) return false;
    auto isScreen = [](const char* name) { return name && Lower(name).rfind("screen", 0) == 0; };
    for (int i = 0; t && i < t->termTypeCount; ++i)
        if (isScreen(t->termTypes[i])) return false;
    return !isScreen(term);
}

TermCharset TermCp437For(const char* termType) { return TermTypeIsCp437(termType) ? TermCp437 : TermCp437NoC1; }

int TermCharsetOfTermType(const char* name) {
    const std::string n = Lower(name);
    if (TermTypeIsCp437(name)) return TermCp437;
    for (const char* prefix : {"xterm", "screen", "tmux", "rxvt-unicode", "alacritty", "foot", "kitty", "wezterm",
                               "konsole", "gnome", "vte", "iterm", "mintty", "putty"})
        if (n.rfind(prefix, 0) == 0) return TermUtf8;
    // MUD clients' last name: "MTTS" and a bit field, 4 for UTF-8.
    if (n.size() > 5 && n.rfind("mtts ", 0) == 0 && n.find_first_not_of("0123456789", 5) == std::string::npos &&
        n.size() <= 14)
        return (std::atol(n.c_str() + 5) & 4) ? TermUtf8 : TermCp437NoC1;
    return -1;
}

void TermCharsetStart(TermCharsetSearch* s, bool telnet, int64_t nowMs) {
    *s = TermCharsetSearch{};
    s->startMs = nowMs;
    s->telnet = telnet;
}

void TermCharsetInput(TermCharsetSearch* s, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n;) {
        const uint8_t b = bytes[i];
        if (s->phase == TermCharsetFoundPhase || (s->reportLength == 0 && b != kEsc)) {
            Typed(s, &b, 1);
            ++i;
            continue;
        }
        if (s->reportLength > 0 && !ReportGoesOn(*s, b)) {
            // Not a report: what was held is the caller's, and b is looked at afresh.
            Typed(s, s->report, s->reportLength);
            s->reportLength = 0;
            continue;
        }
        s->report[s->reportLength++] = b;
        ++i;
        if (b != 'R') continue;
        const int column = ReportColumn(s->report, s->reportLength);
        if (column > 0 && s->column == 0) s->column = column;
        else Typed(s, s->report, s->reportLength);
        s->reportLength = 0;
    }
}

int TermCharsetStep(TermCharsetSearch* s, const TelnetTerminal* told, int64_t nowMs, std::string* send) {
    const int64_t telnetUntil = s->startMs + TerminalCharsetTelnetWaitMs;
    const int64_t until = s->startMs + TerminalCharsetWaitMs;
    if (s->phase == TermCharsetTelnetPhase) {
        std::string how;
        const int said = told ? TelnetVerdict(*told, &how) : -1;
        if (said >= 0) {
            Found(s, TermCharset(said), how, nowMs);
            return -1;
        }
        if (said == kWaiting && nowMs < telnetUntil) return int(telnetUntil - nowMs);
        s->phase = TermCharsetProbePhase;
        *send += TerminalCharsetProbe;
    }
    if (s->phase == TermCharsetProbePhase) {
        if (s->column > 0) {
            const int moved = s->column - 1;
            Found(s, moved == 1 ? TermUtf8 : TermCp437NoC1,
                  "the cursor probe moved " + std::to_string(moved) + (moved == 1 ? " column" : " columns"), nowMs);
        } else if (nowMs >= until) {
            Found(s, TermCp437NoC1, "no answer to the cursor probe", nowMs);
        } else {
            return int(until - nowMs);
        }
        *send += TerminalCharsetProbeClear;
    }
    return -1;
}

std::string TermCharsetLogText(const TermCharsetSearch& s) {
    return std::string("QAXLine : Character set ") + (s.charset == TermUtf8 ? "UTF-8" : "CP437") + " after " +
           std::to_string(s.foundMs) + " ms: " + s.how +
           (s.charset == TermCp437NoC1 ? "; bytes 0x80-0x9F as plain characters" : "");
}

std::string TerminalFindCharset() {
    using namespace term;
    Term& t = *gT;
    TermCharsetSearch s;
    TermCharsetStart(&s, t.telnetOn, NowMs());
    if (t.telnetOn) TelnetAskTerminal(&t.telnet);
    for (;;) {
        if (gSignal || (t.telnetOn && t.telnet.sendFailed)) EndRun(HostEndHangUp);
        std::string send;
        const int waitMs = TermCharsetStep(&s, t.telnetOn ? &t.telnet.terminal : nullptr, NowMs(), &send);
        if (!send.empty()) {
            // Before the first screen nothing of the terminal is known to the
            // output's model yet, so the probe's bytes go out as they are.
            t.out.buf.append(send);
            Send();
        }
        if (waitMs < 0) break;
        pollfd pf{t.cfg.inFd, POLLIN, 0};
        if (poll(&pf, 1, waitMs) <= 0) continue;
        uint8_t buf[1024], data[sizeof buf];
        const ssize_t n = ::read(t.cfg.inFd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            t.gone = true;
            EndRun(HostEndHangUp);
        }
        if (n <= 0) continue;
        const uint8_t* bytes = buf;
        size_t length = size_t(n);
        if (t.telnetOn) {
            length = TelnetReceive(&t.telnet, buf, length, data, sizeof data);
            bytes = data;
        }
        TermCharsetInput(&s, bytes, length);
    }
    // The sysop's own terminal says what it is.
    if (s.charset == TermCp437NoC1 && t.cfg.link == TermLinkConsole) s.charset = TermCp437For(std::getenv("TERM"));
    t.out.charset = s.charset;
    t.out.eraseInColour = TermErasesInColour(s.charset, t.telnetOn ? &t.telnet.terminal : nullptr,
                                             t.telnetOn ? nullptr : std::getenv("TERM"));
    t.keys.utf8 = s.charset == TermUtf8;
    if (t.telnetOn) t.telnet.charsetsTaken = s.charset == TermUtf8 ? TelnetCharsetUtf8 : TelnetCharsetCp437;
    if (s.typedDropped) TypedAheadDropped();
    TakeKeys(reinterpret_cast<const uint8_t*>(s.typed.data()), s.typed.size());
    return TermCharsetLogText(s);
}
