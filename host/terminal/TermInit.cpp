// qaxline --init: the sample board copied into a new system directory,
// never over a file the sysop already has there.
#include "host/terminal/TermInit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string Join(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names of the regular files in dir, sorted; false when it can't be read.
bool RegularFiles(const std::string& dir, std::vector<std::string>* names) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    while (const dirent* e = ::readdir(d)) {
        struct stat st;
        if (::stat(Join(dir, e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names->push_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names->begin(), names->end());
    return true;
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

std::string Reason(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Copies the file from into the new file fd, named to. "" when done, else
// why it failed.
std::string CopyInto(const std::string& from, int fd, const std::string& to) {
    Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return Reason("can't read", from);
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Reason("can't read", from);
        if (n == 0) return "";
        if (!WriteAll(fd, buf, size_t(n))) return Reason("can't write", to);
    }
}

int Fail(std::FILE* err, const std::string& reason) {
    std::fprintf(err, "qaxline: %s\n", reason.c_str());
    return 3;
}

}  // namespace

std::vector<std::string> SampleBoardDirs(const std::string& binaryPath, const std::string& installDir) {
    std::vector<std::string> dirs;
    size_t slash = binaryPath.rfind('/');
    if (slash != std::string::npos) {
        std::string folder = binaryPath.substr(0, slash);
        size_t up = folder.rfind('/');
        if (up != std::string::npos) dirs.push_back(folder.substr(0, up) + "/share/qaxline/board");
    }
    if (!installDir.empty() && std::find(dirs.begin(), dirs.end(), installDir) == dirs.end())
        dirs.push_back(installDir);
    return dirs;
}

std::string BinaryPath() {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

int InitSystemDir(const std::string& dir, const std::vector<std::string>& boardDirs, std::FILE* out,
                  std::FILE* err) {
    auto found = std::find_if(boardDirs.begin(), boardDirs.end(), IsDirectory);
    if (found == boardDirs.end()) {
        std::string tried;
        for (const std::string& d : boardDirs) tried += (tried.empty() ? "" : " or ") + d;
        return Fail(err, "no sample board in " + (tried.empty() ? std::string("any place") : tried));
    }
    const std::string& board = *found;
    std::vector<std::string> names;
    if (!RegularFiles(board, &names)) return Fail(err, Reason("can't read the sample board", board));

    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        return Fail(err, Reason("can't make", dir));
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(err, dir + " is not a directory");
    // Root filling a directory made for another user (the service's) gives
    // that user the files, or the service could not write its wall.
    const bool giveAway = ::geteuid() == 0;

    for (const std::string& name : names) {
        const std::string to = Join(dir, name);
        Fd fd{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
        if (fd.fd < 0 && errno == EEXIST) {
            std::fprintf(out, "kept %s (already there)\n", name.c_str());
            continue;
        }
        if (fd.fd < 0) return Fail(err, Reason("can't write", to));
        std::string failed = CopyInto(Join(board, name), fd.fd, to);
        if (failed.empty() && giveAway && ::fchown(fd.fd, st.st_uid, st.st_gid) != 0)
            failed = Reason("can't give the directory's owner", to);
        const int closed = ::close(fd.fd);
        fd.fd = -1;
        if (failed.empty() && closed != 0) failed = Reason("can't write", to);
        if (!failed.empty()) {
            ::unlink(to.c_str());
            return Fail(err, failed);
        }
        std::fprintf(out, "copied %s\n", name.c_str());
    }
    return 0;
}
