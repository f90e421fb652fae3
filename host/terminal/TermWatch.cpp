// The file the plug-in watches for another process's change (the wall
// file, which another node's save renames over): an inotify watch on its
// directory, which every wait for a key looks at, so the wait ends when the
// file changes and at no other time.
#include <limits.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "host/terminal/TermState.h"

namespace term {

namespace {

// Starts watching path: its target when it is a symlink (a save renames the
// new file over the target), its directory for a file renamed over it or
// written in place.
void WatchStart(Term& t, const char* path) {
    WatchStop(t);
    t.watchPath = path;
    char real[PATH_MAX];
    const std::string target = ::realpath(path, real) ? real : path;
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    t.watchName = slash == std::string::npos ? target : target.substr(slash + 1);
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return;
    if (::inotify_add_watch(fd, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        ::close(fd);
        return;
    }
    t.watchFd = fd;
}

}  // namespace

void WatchStop(Term& t) {
    if (t.watchFd >= 0) ::close(t.watchFd);
    t.watchFd = -1;
    t.watchPath.clear();
    t.watchName.clear();
    t.watchChanged = false;
}

bool WatchTake(Term& t) {
    alignas(inotify_event) char buf[4096];
    bool hit = false;
    for (;;) {
        const ssize_t n = ::read(t.watchFd, buf, sizeof buf);
        if (n <= 0) break;
        for (const char* p = buf; p < buf + n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(p);
            // Events lost to a full queue may have been about the file.
            if ((ev->mask & IN_Q_OVERFLOW) || (ev->len > 0 && t.watchName == ev->name)) hit = true;
            p += sizeof(inotify_event) + ev->len;
        }
    }
    if (hit) t.watchChanged = true;
    return hit;
}

int FileChanged(const char* path) {
    Term& t = *gT;
    if (!path) {
        WatchStop(t);
        return 0;
    }
    if (t.watchPath != path) {
        WatchStart(t, path);
        return 0;
    }
    if (t.watchFd >= 0) WatchTake(t);
    const bool changed = t.watchChanged;
    t.watchChanged = false;
    return changed ? 1 : 0;
}

}  // namespace term
