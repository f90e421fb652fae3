// Drop-file readers: DOOR32.SYS and DOOR.SYS.
#include "host/door/DropFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "host/Host.h"

namespace {

constexpr size_t MaxLines = 64;            // DOOR.SYS has 52; more are ignored
constexpr size_t MaxFileSize = 64 * 1024;  // real drop files are about 1 KiB

struct Line {
    const uint8_t* p;
    size_t n;
};

struct Lines {
    Line line[MaxLines];
    size_t count;
    // 1-based, as drop-file lines are numbered; absent lines are empty.
    Line At(size_t number) const {
        if (number == 0 || number > count) return Line{nullptr, 0};
        return line[number - 1];
    }
};

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

Line Trim(Line l) {
    while (l.n > 0 && IsBlank(l.p[0])) {
        ++l.p;
        --l.n;
    }
    while (l.n > 0 && IsBlank(l.p[l.n - 1])) --l.n;
    return l;
}

// Splits at LF; a line's trailing CRs go, 0x1A ends the text.
void SplitLines(const uint8_t* bytes, size_t size, Lines* out) {
    out->count = 0;
    size_t start = 0;
    for (size_t i = 0; i <= size && out->count < MaxLines; ++i) {
        bool end = i == size || bytes[i] == 0x1A;
        if (end || bytes[i] == '\n') {
            size_t n = i - start;
            while (n > 0 && bytes[start + n - 1] == '\r') --n;
            // A final line without LF counts; nothing after the last LF does not.
            if (!end || n > 0) out->line[out->count++] = Line{bytes + start, n};
            if (end) break;
            start = i + 1;
        }
    }
}

// The text of a line for a field: blanks around it go, control bytes become
// '?', cut to size - 1 bytes.
void TextField(Line l, char* field, size_t size) {
    l = Trim(l);
    size_t n = 0;
    for (; n < l.n && n + 1 < size; ++n) {
        uint8_t c = l.p[n];
        field[n] = (c < 0x20 || c == 0x7F) ? '?' : char(c);
    }
    field[n] = '\0';
}

// The leading integer of a line (after blanks, with an optional sign),
// saturated far beyond any field; false when there are no digits.
bool LeadingInt(Line l, long long* value) {
    l = Trim(l);
    size_t i = 0;
    bool negative = false;
    if (i < l.n && (l.p[i] == '-' || l.p[i] == '+')) negative = l.p[i++] == '-';
    if (i >= l.n || l.p[i] < '0' || l.p[i] > '9') return false;
    long long v = 0;
    for (; i < l.n && l.p[i] >= '0' && l.p[i] <= '9'; ++i) {
        if (v < 1000000000000LL) v = v * 10 + (l.p[i] - '0');
    }
    *value = negative ? -v : v;
    return true;
}

long long Clamp(long long v, long long lo, long long hi) { return v < lo ? lo : v > hi ? hi : v; }

// A number field: its leading integer cut to [lo, hi], or fallback when the
// line holds none.
long long NumberField(Line l, long long lo, long long hi, long long fallback) {
    long long v;
    if (!LeadingInt(l, &v)) return fallback;
    return Clamp(v, lo, hi);
}

bool StartsWithNoCase(Line l, const char* prefix) {
    size_t k = strlen(prefix);
    if (l.n < k) return false;
    for (size_t i = 0; i < k; ++i) {
        uint8_t c = l.p[i];
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
        if (c != uint8_t(prefix[i])) return false;
    }
    return true;
}

// A line that is only a number: DOOR32.SYS's comm type.
bool IsBareNumber(Line l) {
    l = Trim(l);
    if (l.n == 0 || l.n > 6) return false;
    for (size_t i = 0; i < l.n; ++i) {
        if (l.p[i] < '0' || l.p[i] > '9') return false;
    }
    return true;
}

void SetError(char* error, size_t errorSize, const char* text) {
    if (error && errorSize > 0) CopyToField(error, errorSize, text);
}

constexpr long long MaxMinutes = 32767;

bool ParseDoor32(const Lines& lines, DropInfo* d, char* error, size_t errorSize) {
    if (lines.count < 6) {
        SetError(error, errorSize, "DOOR32.SYS is too short: it ends before the caller's name (line 6)");
        return false;
    }
    d->format = DropFormatDoor32;
    d->commType = uint8_t(NumberField(lines.At(1), 0, 255, 0));
    // A handle that cannot be a descriptor is no handle.
    long long handle;
    d->commHandle = LeadingInt(lines.At(2), &handle) && handle >= 0 && handle <= INT32_MAX ? int32_t(handle) : -1;
    d->baud = int32_t(NumberField(lines.At(3), 0, INT32_MAX, 0));
    TextField(lines.At(4), d->bbsName, sizeof d->bbsName);
    d->userRecord = int32_t(NumberField(lines.At(5), 0, INT32_MAX, 0));
    TextField(lines.At(6), d->realName, sizeof d->realName);
    TextField(lines.At(7), d->alias, sizeof d->alias);
    d->level = uint16_t(NumberField(lines.At(8), 0, 65535, 0));
    d->minutesLeft = int32_t(NumberField(lines.At(9), 0, MaxMinutes, -1));
    d->secondsLeft = -1;
    d->emulation = uint8_t(NumberField(lines.At(10), 0, 255, 1));
    d->node = uint16_t(NumberField(lines.At(11), 0, 65535, 0));
    return true;
}

bool ParseDoorSys(const Lines& lines, DropInfo* d, char* error, size_t errorSize) {
    long long port;
    Line first = Trim(lines.At(1));
    if (!LeadingInt(Line{first.p + 3, first.n - 3}, &port)) {
        SetError(error, errorSize, "DOOR.SYS line 1 is not a COMn: port");
        return false;
    }
    if (lines.count < 10) {
        SetError(error, errorSize, "DOOR.SYS is too short: it ends before the caller's name (line 10)");
        return false;
    }
    d->format = DropFormatDoorSys;
    d->commType = port == 0 ? DropCommLocal : DropCommSerial;
    d->commHandle = -1;
    d->baud = int32_t(NumberField(lines.At(2), 0, INT32_MAX, 0));
    d->node = uint16_t(NumberField(lines.At(4), 0, 65535, 0));
    TextField(lines.At(10), d->realName, sizeof d->realName);
    TextField(lines.At(11), d->city, sizeof d->city);
    TextField(lines.At(12), d->homePhone, sizeof d->homePhone);
    TextField(lines.At(13), d->dataPhone, sizeof d->dataPhone);
    // Only the length of the password: the mask needs no more.
    size_t pw = Trim(lines.At(14)).n;
    d->passwordLength = uint8_t(pw < HostUserPasswordSize - 1 ? pw : HostUserPasswordSize - 1);
    d->level = uint16_t(NumberField(lines.At(15), 0, 65535, 0));
    d->secondsLeft = int32_t(NumberField(lines.At(18), 0, MaxMinutes * 60, -1));
    d->minutesLeft = int32_t(NumberField(lines.At(19), 0, MaxMinutes, -1));
    if (d->minutesLeft < 0 && d->secondsLeft >= 0) d->minutesLeft = d->secondsLeft / 60;
    Line gr = Trim(lines.At(20));
    bool ansiInNg = StartsWithNoCase(Trim(lines.At(39)), "Y");
    if (StartsWithNoCase(gr, "GR")) d->emulation = 1;
    else if (StartsWithNoCase(gr, "RIP")) d->emulation = 3;
    else if (StartsWithNoCase(gr, "NG") || StartsWithNoCase(gr, "7E")) d->emulation = ansiInNg ? 1 : 0;
    else d->emulation = gr.n == 0 || ansiInNg ? 1 : 0;
    d->userRecord = int32_t(NumberField(lines.At(26), 0, INT32_MAX, 0));
    TextField(lines.At(36), d->alias, sizeof d->alias);
    return true;
}

bool IsRegularFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// In dir, the regular file named name without regard to case; the first by
// byte order when several match, so the choice does not depend on the
// directory's order.
bool FindNoCase(const std::string& dir, const char* name, std::string* found) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    std::string best;
    bool any = false;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name) != 0) continue;
        std::string full = dir.empty() ? std::string(e->d_name)
                           : dir.back() == '/' ? dir + e->d_name
                                               : dir + "/" + e->d_name;
        if (!IsRegularFile(full.c_str())) continue;
        if (!any || full < best) best = full;
        any = true;
    }
    closedir(d);
    if (any) *found = best;
    return any;
}

}  // namespace

bool DropFileParse(const uint8_t* bytes, size_t size, DropInfo* out, char* error, size_t errorSize) {
    *out = DropInfo{};
    SetError(error, errorSize, "");
    if (!bytes) size = 0;
    Lines lines;
    SplitLines(bytes, size, &lines);
    size_t nonBlank = 0;
    for (size_t i = 0; i < lines.count; ++i) nonBlank += Trim(lines.line[i]).n > 0;
    if (nonBlank == 0) {
        SetError(error, errorSize, "the drop file is empty");
        return false;
    }
    Line first = Trim(lines.At(1));
    DropInfo d{};
    bool ok;
    if (StartsWithNoCase(first, "COM")) {
        ok = ParseDoorSys(lines, &d, error, errorSize);
    } else if (IsBareNumber(first)) {
        ok = ParseDoor32(lines, &d, error, errorSize);
    } else {
        SetError(error, errorSize,
                 "not a drop file: line 1 holds neither a DOOR32.SYS comm type nor a DOOR.SYS COMn: port");
        return false;
    }
    if (!ok) return false;
    if (d.realName[0] == '\0' && d.alias[0] == '\0') {
        SetError(error, errorSize, "the drop file names no caller (real name and alias are blank)");
        return false;
    }
    d.ansi = d.emulation >= 1;
    *out = d;
    return true;
}

bool DropFileFind(const char* path, char* found, size_t foundSize) {
    if (!path || !*path || !found || foundSize == 0) return false;
    std::string result;
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::string dir = path;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        if (!FindNoCase(dir, "door32.sys", &result) && !FindNoCase(dir, "door.sys", &result)) return false;
    } else if (IsRegularFile(path)) {
        result = path;
    } else {
        std::string p = path;
        size_t slash = p.rfind('/');
        std::string dir = slash == std::string::npos ? "" : (slash == 0 ? "/" : p.substr(0, slash));
        std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
        if (name.empty() || !FindNoCase(dir, name.c_str(), &result)) return false;
    }
    if (result.size() + 1 > foundSize) return false;
    CopyToField(found, foundSize, result.c_str());
    return true;
}

bool DropFileRead(const char* path, DropInfo* out, char* error, size_t errorSize) {
    *out = DropInfo{};
    char shown[160];
    CopyPrintable(shown, sizeof shown, path);
    char msg[320];
    char found[4096];
    if (!DropFileFind(path, found, sizeof found)) {
        FormatToField(msg, sizeof msg, "drop file %s not found", shown);
        SetError(error, errorSize, msg);
        return false;
    }
    // Non-blocking, and checked again once open: a FIFO or device put in
    // the file's place after the look-up must not hang the door.
    int fd = open(found, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        FormatToField(msg, sizeof msg, "cannot open drop file %s: %s", shown, strerror(errno));
        SetError(error, errorSize, msg);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        FormatToField(msg, sizeof msg, "drop file %s is not a regular file", shown);
        SetError(error, errorSize, msg);
        return false;
    }
    std::unique_ptr<uint8_t[]> buf(new uint8_t[MaxFileSize + 1]);
    size_t size = 0;
    bool readError = false;
    while (size < MaxFileSize + 1) {
        ssize_t r = read(fd, buf.get() + size, MaxFileSize + 1 - size);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) readError = true;
        if (r <= 0) break;
        size += size_t(r);
    }
    close(fd);
    bool ok = false;
    if (readError) {
        FormatToField(msg, sizeof msg, "cannot read drop file %s", shown);
        SetError(error, errorSize, msg);
    } else if (size > MaxFileSize) {
        FormatToField(msg, sizeof msg, "drop file %s is too large for a drop file", shown);
        SetError(error, errorSize, msg);
    } else {
        char why[200];
        ok = DropFileParse(buf.get(), size, out, why, sizeof why);
        if (!ok) {
            FormatToField(msg, sizeof msg, "drop file %s: %s", shown, why);
            SetError(error, errorSize, msg);
        }
    }
    // The bytes held the password (DOOR.SYS line 14).
    explicit_bzero(buf.get(), MaxFileSize + 1);
    return ok;
}

void DropInfoToHostData(const DropInfo& info, HostData* data) {
    uint8_t* user = data->user;
    auto setText = [user](size_t offset, size_t size, const char* text) {
        memset(user + offset, 0, size);
        HostUserSetText(user, offset, size, text);
    };
    setText(HostUserNameOffset, HostUserNameSize, info.realName[0] ? info.realName : info.alias);
    setText(HostUserAliasOffset, HostUserAliasSize, info.alias);
    setText(HostUserCityOffset, HostUserCitySize, info.city);
    setText(HostUserPhoneOffset, HostUserPhoneSize, info.homePhone[0] ? info.homePhone : info.dataPhone);
    char mask[HostUserPasswordSize] = {};
    size_t n = info.passwordLength < HostUserPasswordSize - 1 ? info.passwordLength : HostUserPasswordSize - 1;
    memset(mask, '*', n);
    setText(HostUserPasswordOffset, HostUserPasswordSize, mask);
    PutLe16(user + HostUserLevelOffset, info.level);
    PutLe16(user + HostUserFlagsOffset, uint16_t(GetLe16(user + HostUserFlagsOffset) | 0x0002));
    data->connectSpeed = info.commType == DropCommLocal ? 0 : info.baud;
}
