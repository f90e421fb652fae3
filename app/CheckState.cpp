// What the parts of the check share: the key lines looked up, the findings
// noted, the values quoted.
#include "app/CheckState.h"

#include <cerrno>
#include <cstring>

#include "host/Host.h"
#include "host/posix/IniFile.h"
#include "host/posix/PosixFiles.h"

int LineOf(const CheckState& c, const char* key) {
    const CheckEntry* e = EntryOf(c, key);
    return e ? e->line : 0;
}

const CheckEntry* EntryOf(const CheckState& c, const char* key) {
    auto it = c.first.find(IniFoldKey(key));
    return it == c.first.end() ? nullptr : &c.entries[it->second];
}

void IniFinding(CheckState& c, int line, bool error, std::string text) {
    c.ini.push_back(CheckFinding{CheckIniName, line, error, std::move(text)});
}

void FileFinding(CheckState& c, std::string file, int line, bool error, std::string text) {
    c.files.push_back(CheckFinding{std::move(file), line, error, std::move(text)});
}

std::string Shown(std::string_view value) {
    std::string s(value);
    for (char& ch : s)
        if (uint8_t(ch) < 0x20 || uint8_t(ch) == 0x7F) ch = '?';
    return s;
}

std::string Quoted(std::string_view text) {
    constexpr size_t kShown = 60;
    return "'" + Shown(text.substr(0, kShown)) + (text.size() > kShown ? "...'" : "'");
}

std::string ReasonOf(int e) {
    if (e == EACCES || e == EPERM) return HostFileErrorText(HostErrDenied);
    // A refused or dangling symlink, said as a run says it.
    if (e == ELOOP) return HostFileErrorText(HostPosixErrorKind(e));
    if (e == EROFS) return HostFileErrorText(HostErrReadOnly);
    return std::strerror(e);
}
