// A forgiving INI reader for hand-written settings files.
#include "host/posix/IniFile.h"
#include "host/posix/PosixFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "host/Host.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string IniFoldKey(std::string_view key) {
    std::string k(key);
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return k;
}

void IniWalk(std::string_view text, IniEntryFn fn, void* context, IniFaultFn fault) {
    // A sysop's editor may start the file with a UTF-8 byte-order mark; left
    // there it would become part of the first key's name.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    size_t pos = text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
    int number = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++number;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        auto faulty = [&](IniFault what) {
            if (fault) fault(context, number, what, line);
        };
        if (line[0] == '[') {
            if (line.find(']') == std::string_view::npos) faulty(IniOpenSection);
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            faulty(IniNoEquals);
            continue;
        }
        std::string_view key = Trim(line.substr(0, eq));
        std::string_view value = Trim(line.substr(eq + 1));
        if (key.empty()) {
            faulty(IniNoKey);
            continue;
        }
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        else if (!value.empty() && value.front() == '"' && value.find('"', 1) == std::string_view::npos)
            faulty(IniOpenQuote);
        if (fn(context, number, key, value)) return;
    }
}

bool IniReadFile(const char* path, std::string* out) {
    // A FIFO or device in the INI's place would block the open or the read
    // for good: the file is opened without blocking and read only when regular.
    int fd = HostPosixOpenFile(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    bool ok = error == 0;
    // The size is looked at before a byte is read, and the reading stops
    // past the bound all the same: the file may grow meanwhile.
    if (ok && st.st_size > HostIniMaxBytes) ok = false, error = EFBIG;
    out->clear();
    char buf[65536];
    while (ok) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false, error = errno;
        if (n <= 0) break;
        out->append(buf, size_t(n));
        if (out->size() > size_t(HostIniMaxBytes)) ok = false, error = EFBIG;
    }
    ::close(fd);
    if (!ok) {
        out->clear();
        errno = error;
    }
    return ok;
}

namespace {

struct ParsedFile {
    long long mtimeNs = -1;
    long long size = -1;
    std::unordered_map<std::string, std::string> keys;
};

std::unordered_map<std::string, ParsedFile>& Cache() {
    static std::unordered_map<std::string, ParsedFile> cache;
    return cache;
}

const ParsedFile* Parsed(const char* path) {
    struct stat st;
    if (::stat(path, &st) != 0) return nullptr;
    long long mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    auto& cache = Cache();
    auto it = cache.find(path);
    if (it != cache.end() && it->second.mtimeNs == mtimeNs && it->second.size == (long long)st.st_size)
        return &it->second;
    std::string text;
    if (!IniReadFile(path, &text)) return nullptr;
    ParsedFile parsed;
    parsed.mtimeNs = mtimeNs;
    parsed.size = (long long)st.st_size;
    IniForEachEntry(text, [&](int, std::string_view key, std::string_view value) {
        parsed.keys.emplace(IniFoldKey(key), std::string(value));   // first one wins
        return false;
    });
    auto& slot = cache[path];
    slot = std::move(parsed);
    return &slot;
}

}  // namespace

bool IniFind(std::string_view text, std::string_view key, std::string* value) {
    std::string want = IniFoldKey(key);
    bool found = false;
    IniForEachEntry(text, [&](int, std::string_view k, std::string_view v) {
        if (k.size() != want.size() || IniFoldKey(k) != want) return false;
        *value = std::string(v);
        found = true;
        return true;
    });
    return found;
}

int IniLookup(const char* path, const char* key, char* buffer, int size) {
    if (size > 0) buffer[0] = '\0';
    const ParsedFile* file = Parsed(path);
    if (!file) return 0;
    auto it = file->keys.find(IniFoldKey(key));
    if (it == file->keys.end()) return 0;
    if (size > 0) {
        // A NUL inside a value ends it, as it would in the C string.
        size_t n = std::strlen(it->second.c_str());
        if (n > size_t(size - 1)) n = size_t(size - 1);
        std::memcpy(buffer, it->second.data(), n);
        buffer[n] = '\0';
    }
    return 1;
}

void IniForget() { Cache().clear(); }
