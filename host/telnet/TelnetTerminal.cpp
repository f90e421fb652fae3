// What the telnet client says of its terminal: the names of its terminal
// type (TTYPE, RFC 1091), its locale (NEW-ENVIRON, RFC 1572) and the
// character set it agrees on (CHARSET, RFC 2066).
#include "host/telnet/TelnetTerminal.h"

#include <stddef.h>  // libtelnet.h uses size_t without including it
#include <libtelnet.h>

#include <strings.h>

#include <cstring>
#include <iterator>
#include <string>

namespace {

constexpr uint8_t kCharsetOption = 42;   // libtelnet has no name for it
enum : uint8_t { kRequest = 1, kAccepted = 2, kRejected = 3 };
constexpr uint8_t kEnvIs = 0, kEnvSend = 1, kEnvInfo = 2;
constexpr uint8_t kEnvVar = 0, kEnvValue = 1, kEnvEsc = 2, kEnvUserVar = 3;

// The locale's variables, in the order that one set overrides the next.
const char* const kLocaleVars[] = {"LC_ALL", "LC_CTYPE", "LANG"};

// A name or value from the client as it is kept: printable ASCII, bounded,
// the rest of its field cleared.
void Keep(char* field, const uint8_t* p, size_t n) {
    size_t k = 0;
    for (; k < n && k < TelnetNameMax; ++k) field[k] = p[k] >= 0x20 && p[k] < 0x7F ? char(p[k]) : '?';
    std::memset(field + k, 0, TelnetNameMax + 1 - k);
}

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

void Sub(TelnetConn* c, uint8_t option, const std::string& body) {
    telnet_subnegotiation(c->telnet, option, body.data(), body.size());
}

// TTYPE SEND: the next of the client's names.
void AskTermType(TelnetConn* c) {
    ++c->termTypesAsked;
    telnet_ttype_send(c->telnet);
}

void AskEnviron(TelnetConn* c) {
    std::string body(1, char(kEnvSend));
    for (uint8_t type : {kEnvVar, kEnvUserVar})
        for (const char* var : kLocaleVars) body += char(type) + std::string(var);
    Sub(c, TELNET_TELOPT_NEW_ENVIRON, body);
}

// Our CHARSET REQUEST, once either side agreed to the option.
void RequestCharset(TelnetConn* c) {
    if (!c->asking || c->charsetRequested || c->terminal.charset != TelnetWaiting) return;
    std::string body(1, char(kRequest));
    if (c->charsetsTaken & TelnetCharsetUtf8) body += ";UTF-8";
    if (c->charsetsTaken & TelnetCharsetCp437) body += ";IBM437;CP437";
    if (body.size() == 1) return;
    c->charsetRequested = true;
    Sub(c, kCharsetOption, body);
}

void TermTypeIs(TelnetConn* c, const uint8_t* p, size_t n) {
    const bool answer = c->termTypesHeard < c->termTypesAsked;
    if (answer) ++c->termTypesHeard;
    TelnetTerminal& t = c->terminal;
    if (!c->asking || !answer || t.termType != TelnetWaiting) return;
    char name[TelnetNameMax + 1];   // Keep fills it all
    Keep(name, p, n);
    // The client repeats its last name at the end of its list, or starts it over.
    const bool again = t.termTypeCount > 0 &&
                       (SameName(name, t.termTypes[0]) || SameName(name, t.termTypes[t.termTypeCount - 1]));
    if (!again) std::memcpy(t.termTypes[t.termTypeCount++], name, sizeof name);
    if (again || t.termTypeCount == TelnetTermTypesMax) t.termType = TelnetAnswered;
    else AskTermType(c);
}

// A NEW-ENVIRON name or value from *at: up to the next unescaped VAR, VALUE
// or USERVAR byte.
std::string EnvField(const uint8_t* p, size_t n, size_t* at) {
    std::string field;
    size_t i = *at;
    while (i < n && p[i] != kEnvVar && p[i] != kEnvValue && p[i] != kEnvUserVar) {
        if (p[i] == kEnvEsc && i + 1 < n) ++i;
        if (field.size() < 64) field += char(p[i]);
        ++i;
    }
    *at = i;
    return field;
}

void EnvironIs(TelnetConn* c, const uint8_t* p, size_t n) {
    TelnetTerminal& t = c->terminal;
    if (!c->asking || n == 0 || (p[0] != kEnvIs && p[0] != kEnvInfo)) return;
    char* const fields[] = {t.lcAll, t.lcCtype, t.lang};
    for (size_t i = 1; i < n && (p[i] == kEnvVar || p[i] == kEnvUserVar);) {
        ++i;
        const std::string var = EnvField(p, n, &i);
        std::string value;
        if (i < n && p[i] == kEnvValue) {
            ++i;
            value = EnvField(p, n, &i);
        }
        for (size_t k = 0; k < std::size(kLocaleVars); ++k)
            if (var == kLocaleVars[k]) Keep(fields[k], reinterpret_cast<const uint8_t*>(value.data()), value.size());
    }
    if (p[0] == kEnvIs && t.environ == TelnetWaiting) t.environ = TelnetAnswered;
}

// The client's own REQUEST: the character set we take of its list (UTF-8
// before CP437), or a rejection.
void CharsetRequested(TelnetConn* c, const uint8_t* p, size_t n) {
    size_t i = 0;
    static const char kTtable[] = "[TTABLE ]";
    if (n >= sizeof kTtable && std::memcmp(p, kTtable, sizeof kTtable - 1) == 0) i = sizeof kTtable;   // and its version
    const uint8_t* chosen = nullptr;
    size_t chosenLength = 0;
    int chosenKind = 0;
    if (i < n) {
        const uint8_t sep = p[i++];
        while (i <= n) {
            size_t end = i;
            while (end < n && p[end] != sep) ++end;
            const int kind = TelnetCharsetKind(reinterpret_cast<const char*>(p + i), end - i) & c->charsetsTaken;
            if (kind && (!chosen || (kind == TelnetCharsetUtf8 && chosenKind != TelnetCharsetUtf8))) {
                chosen = p + i;
                chosenLength = end - i;
                chosenKind = kind;
            }
            i = end + 1;
        }
    }
    TelnetTerminal& t = c->terminal;
    if (!chosen) {
        Sub(c, kCharsetOption, std::string(1, char(kRejected)));
        if (c->asking && !c->charsetRequested && t.charset == TelnetWaiting) t.charset = TelnetRefused;
        return;
    }
    Sub(c, kCharsetOption, char(kAccepted) + std::string(reinterpret_cast<const char*>(chosen), chosenLength));
    if (c->asking && t.charset == TelnetWaiting) {
        Keep(t.charsetName, chosen, chosenLength);
        t.charset = TelnetAnswered;
    }
}

void CharsetSub(TelnetConn* c, const uint8_t* p, size_t n) {
    if (n == 0) return;
    TelnetTerminal& t = c->terminal;
    if (p[0] == kRequest) {
        CharsetRequested(c, p + 1, n - 1);
        return;
    }
    if (!c->charsetRequested || t.charset != TelnetWaiting) return;
    if (p[0] == kAccepted) {
        Keep(t.charsetName, p + 1, n - 1);
        t.charset = TelnetAnswered;
    } else if (p[0] == kRejected) {
        t.charset = TelnetRefused;
    }
}

}  // namespace

TelnetCharset TelnetCharsetKind(const char* name, size_t length) {
    std::string n;
    for (size_t i = 0; i < length; ++i) n += char(name[i] >= 'a' && name[i] <= 'z' ? name[i] - 32 : name[i]);
    if (n == "UTF-8" || n == "UTF8") return TelnetCharsetUtf8;
    for (const char* cp : {"IBM437", "CP437", "437", "CSPC8CODEPAGE437"})
        if (n == cp) return TelnetCharsetCp437;
    return TelnetCharsetOther;
}

void TelnetAskTerminal(TelnetConn* c) {
    if (!c->telnet || c->asking) return;
    c->asking = true;
    TelnetTerminal& t = c->terminal;
    t.charset = t.environ = t.termType = TelnetWaiting;
    telnet_negotiate(c->telnet, TELNET_DO, TELNET_TELOPT_TTYPE);
    telnet_negotiate(c->telnet, TELNET_DO, TELNET_TELOPT_NEW_ENVIRON);
    telnet_negotiate(c->telnet, TELNET_DO, kCharsetOption);
}

void TelnetTerminalEvent(TelnetConn* c, telnet_event_t* ev) {
    switch (ev->type) {
    case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_TTYPE) AskTermType(c);
        else if (ev->neg.telopt == TELNET_TELOPT_NEW_ENVIRON && c->asking) AskEnviron(c);
        else if (ev->neg.telopt == kCharsetOption) RequestCharset(c);
        break;
    case TELNET_EV_DO:
        if (ev->neg.telopt == kCharsetOption) RequestCharset(c);
        break;
    case TELNET_EV_SUBNEGOTIATION: {
        const auto* p = reinterpret_cast<const uint8_t*>(ev->sub.buffer);
        const size_t n = p ? ev->sub.size : 0;
        if (ev->sub.telopt == TELNET_TELOPT_TTYPE && n > 0 && p[0] == TELNET_TTYPE_IS) TermTypeIs(c, p + 1, n - 1);
        else if (ev->sub.telopt == TELNET_TELOPT_NEW_ENVIRON) EnvironIs(c, p, n);
        else if (ev->sub.telopt == kCharsetOption) CharsetSub(c, p, n);
        break;
    }
    default:
        break;
    }
}

void TelnetTerminalRefused(TelnetConn* c, uint8_t option) {
    TelnetTerminal& t = c->terminal;
    if (option == TELNET_TELOPT_TTYPE && t.termType == TelnetWaiting)
        t.termType = t.termTypeCount > 0 ? TelnetAnswered : TelnetRefused;
    else if (option == TELNET_TELOPT_NEW_ENVIRON && t.environ == TelnetWaiting)
        t.environ = TelnetRefused;
    else if (option == kCharsetOption && t.charset == TelnetWaiting && !c->charsetRequested)
        t.charset = TelnetRefused;
}
