// The SAUCE record, and files written whole.
#include "app/Export.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A text field of the record: the text, then blanks (or NULs) to its size.
void Field(std::string* record, const char* text, size_t size, char pad) {
    std::string field(text, std::strlen(text) < size ? std::strlen(text) : size);
    field.resize(size, pad);
    *record += field;
}

void Le(std::string* record, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *record += char((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string AnsiFile(const std::string& screen, const std::tm& date) {
    char day[16];
    std::snprintf(day, sizeof day, "%04d%02d%02d", (date.tm_year + 1900) % 10000, (date.tm_mon + 1) % 100,
                  date.tm_mday % 100);
    std::string sauce = "SAUCE00";
    Field(&sauce, "The wall", 35, ' ');   // title
    Field(&sauce, "", 20, ' ');           // author
    Field(&sauce, "", 20, ' ');           // group
    Field(&sauce, day, 8, ' ');
    Le(&sauce, uint32_t(screen.size()), 4);
    sauce += char(1);                     // a character file...
    sauce += char(1);                     // ...of ANSI
    Le(&sauce, 80, 2);                    // columns
    Le(&sauce, 24, 2);                    // rows
    Le(&sauce, 0, 2);
    Le(&sauce, 0, 2);
    sauce += char(0);                     // no comment lines
    sauce += char(0);                     // blink is blink (no iCE colours)
    Field(&sauce, "IBM VGA", 22, '\0');
    return screen + '\x1A' + sauce;
}

bool WriteWhole(const std::string& path, const std::string& bytes, std::string* error) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") {
        *error = "can't write " + path + " (no file name)";
        return false;
    }
    // The old file's permissions, never a symlink's target's (the rename
    // replaces the link itself), and never its set-id bits.
    struct stat old;
    const bool hadOld = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // The temporary is made exclusively, under a name nothing is at: never
    // through a symlink, never opening a FIFO or another's file there.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = dir + "." + base + ".tmp" + std::to_string(getpid()) + (attempt ? "." + std::to_string(attempt) : "");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *error = "can't write " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    int failure = 0;   // the errno of the first step that failed
    auto step = [&](bool done) {
        if (!done && failure == 0) failure = errno != 0 ? errno : EIO;
        return done;
    };
    errno = 0;
    bool ok = !hadOld || step(::fchmod(fd, old.st_mode & 0777) == 0);
    for (size_t at = 0; ok && at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        ok = step(n > 0);
        if (ok) at += size_t(n);
    }
    ok = ok && step(::fsync(fd) == 0);
    ok = step(::close(fd) == 0) && ok;
    ok = ok && step(::rename(temp.c_str(), path.c_str()) == 0);
    if (!ok) {
        *error = "can't write " + path + " (" + std::strerror(failure) + ")";
        ::unlink(temp.c_str());
    }
    return ok;
}
