// Screen files: SAUCE cut off, escape sequences filtered, text made safe.
#include "host/terminal/TermScreen.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "host/posix/PosixFiles.h"

namespace {

constexpr size_t kSauceSize = 128;
constexpr size_t kCommentLineSize = 64;

// The CSI finals an ANSI screen may use: colours, cursor moves and erasing.
bool DrawingFinal(uint8_t f) { return std::strchr("mHfABCDJKsu", f) != nullptr && f != 0; }

bool PlainName(const char* name) {
    if (!name || !*name) return false;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-';
        if (!ok) return false;
    }
    return std::strlen(name) < 64;
}

}  // namespace

size_t ScreenTextLength(const uint8_t* bytes, size_t n) {
    size_t len = n;
    if (n >= kSauceSize && std::memcmp(bytes + n - kSauceSize, "SAUCE00", 7) == 0) {
        len = n - kSauceSize;
        size_t comments = bytes[n - kSauceSize + 104];
        size_t block = 5 + comments * kCommentLineSize;
        if (comments > 0 && len >= block && std::memcmp(bytes + len - block, "COMNT", 5) == 0) len -= block;
    }
    const void* eof = std::memchr(bytes, 0x1A, len);
    if (eof) len = size_t(static_cast<const uint8_t*>(eof) - bytes);
    return len;
}

void ScreenRender(TermOut* out, const uint8_t* bytes, size_t n, bool ansi) {
    size_t i = 0;
    if (ansi) OutFileBegin(out);
    while (i < n) {
        uint8_t c = bytes[i];
        if (ansi && c == 0x1B) {
            if (i + 1 < n && bytes[i + 1] == '[') {
                size_t j = i + 2;
                bool plainParams = true;
                while (j < n && bytes[j] >= 0x20 && bytes[j] <= 0x3F) {
                    if (!((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) plainParams = false;
                    ++j;
                }
                if (j < n && bytes[j] >= 0x40 && bytes[j] <= 0x7E) {
                    if (plainParams && j - i <= 40 && DrawingFinal(bytes[j]))
                        OutFileSequence(out, reinterpret_cast<const char*>(bytes + i), j + 1 - i);
                    i = j + 1;
                    continue;
                }
                // Cut off: drop what there was of it.
                i = j;
                continue;
            }
            ++i;   // an ESC that starts no sequence is dropped
            continue;
        }
        if (!ansi) OutPutChar(out, c);
        else if (c == 13) OutFileCarriageReturn(out);
        else if (c == 10) OutFileNewLine(out, i > 0 && bytes[i - 1] == 13);
        else OutFileGlyph(out, c);
        ++i;
    }
}

bool ScreenReadFile(const std::string& path, std::string* bytes) {
    bytes->clear();
    int fd = HostPosixOpenFile(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= ScreenMaxFileSize;
    char buf[8192];
    while (ok) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        bytes->append(buf, size_t(n));
        if (bytes->size() > ScreenMaxFileSize) ok = false;   // it grew meanwhile
    }
    ::close(fd);
    if (!ok) bytes->clear();
    return ok;
}

bool ScreenFind(const std::string& dir, const char* baseName, std::string* path, bool* ansi) {
    if (!PlainName(baseName)) return false;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    std::string ans = std::string(baseName) + ".ANS", asc = std::string(baseName) + ".ASC";
    std::string foundAns, foundAsc;
    while (dirent* e = readdir(d)) {
        if (foundAns.empty() && strcasecmp(e->d_name, ans.c_str()) == 0) foundAns = e->d_name;
        if (foundAsc.empty() && strcasecmp(e->d_name, asc.c_str()) == 0) foundAsc = e->d_name;
    }
    closedir(d);
    std::string prefix = dir;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    if (!foundAns.empty()) {
        *path = prefix + foundAns;
        *ansi = true;
        return true;
    }
    if (!foundAsc.empty()) {
        *path = prefix + foundAsc;
        *ansi = false;
        return true;
    }
    return false;
}

int ScreenLoad(const std::string& dir, const char* baseName, std::string* bytes, bool* ansi,
               std::string* problem) {
    problem->clear();
    std::string path;
    if (!ScreenFind(dir, baseName, &path, ansi)) return 0;
    if (ScreenReadFile(path, bytes)) return 1;
    *problem = "QAXLine : screen file " + path.substr(0, 200) + " not shown: not a readable plain file of at most " +
               std::to_string(ScreenMaxFileSize / 1024) + " KiB";
    return 0;
}

void ScreenDraw(TermOut* out, const std::string& bytes, bool ansi) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const TextAttr attr = out->wantAttr;
    ScreenRender(out, p, ScreenTextLength(p, bytes.size()), ansi);
    out->wantAttr = attr;
}
