// The file the plug-in watches for another process's change (the wall
// file, which another node's save renames over): inotify watches on its
// directory, for a file renamed over it or made at its name, and on the file
// itself, for a write in place; every wait for a key looks at them, so the
// wait ends when the file changes. The directory's other files wake it only
// as they are made or renamed, not at each write (the log, written a line at
// a time by every node, never).
#include <limits.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "host/terminal/TermState.h"

namespace term {

namespace {

// Watches the file now at the name (a new one after a rename or a create).
// Armed after the file was made, the watch may miss a write already done,
// which the plug-in, told of the new file, reads anyway.
void WatchArm(Term& t) {
    const int fileWd = ::inotify_add_watch(t.watchFd, t.watchTarget.c_str(), IN_CLOSE_WRITE);
    if (t.watchFileWd >= 0 && t.watchFileWd != fileWd) (void)::inotify_rm_watch(t.watchFd, t.watchFileWd);
    t.watchFileWd = fileWd;
}

// Starts watching path: its target when it is a symlink (a save renames the
// new file over the target).
void WatchStart(Term& t, const char* path) {
    WatchStop(t);
    t.watchPath = path;
    char real[PATH_MAX];
    t.watchTarget = ::realpath(path, real) ? real : path;
    const size_t slash = t.watchTarget.rfind('/');
    t.watchDir = slash == std::string::npos ? "." : slash == 0 ? "/" : t.watchTarget.substr(0, slash);
    t.watchName = slash == std::string::npos ? t.watchTarget : t.watchTarget.substr(slash + 1);
    t.watchFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (t.watchFd < 0) return;
    t.watchDirWd = ::inotify_add_watch(t.watchFd, t.watchDir.c_str(), IN_MOVED_TO | IN_CREATE);
    if (t.watchDirWd < 0) {
        ::close(t.watchFd);
        t.watchFd = -1;
        return;
    }
    WatchArm(t);
}

}  // namespace

void WatchStop(Term& t) {
    if (t.watchFd >= 0) ::close(t.watchFd);
    t.watchFd = t.watchDirWd = t.watchFileWd = -1;
    t.watchPath.clear();
    t.watchName.clear();
    t.watchDir.clear();
    t.watchTarget.clear();
    t.watchChanged = false;
}

bool WatchTake(Term& t) {
    alignas(inotify_event) char buf[4096];
    bool hit = false, rearm = false;
    for (;;) {
        const ssize_t n = ::read(t.watchFd, buf, sizeof buf);
        if (n <= 0) break;
        for (const char* p = buf; p < buf + n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(p);
            // Events lost to a full queue may have been about the file.
            if ((ev->mask & IN_Q_OVERFLOW) || (ev->wd == t.watchDirWd && ev->len > 0 && t.watchName == ev->name) ||
                (ev->wd == t.watchFileWd && (ev->mask & IN_CLOSE_WRITE)))
                hit = true;
            // The file went (renamed over, removed): its watch with it.
            if (ev->wd == t.watchFileWd && (ev->mask & IN_IGNORED)) {
                t.watchFileWd = -1;
                rearm = true;
            }
            p += sizeof(inotify_event) + ev->len;
        }
    }
    if (hit || rearm) WatchArm(t);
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
