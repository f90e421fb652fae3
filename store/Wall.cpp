// The wall in memory: its lines, the one place they are edited, the list of
// this run's changes and their replay onto a wall read again, and the reads
// of the wall file (and the one-time import of QAXLINE.Q21) into records.
// Saving them is store/Save.cpp's.
#include "store/Wall.h"

#include <cstring>

#include "config/Settings.h"
#include "host/HostData.h"
#include "store/WallFile.h"

namespace {

bool SameRecord(const OnelinerRecord& a, const OnelinerRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The line the sysop changed, found again in wall: the record equal to
// before, at its own index if it is still there, else the nearest one (lower
// first: newer lines push lines up). -1 when it has left the wall.
int FindLine(const OnelinerRecord* wall, int n, int index, const OnelinerRecord& before) {
    int best = -1, bestDistance = 0;
    for (int j = 0; j < n; ++j) {
        if (!SameRecord(wall[j], before)) continue;
        int distance = j > index ? j - index : index - j;
        if (best < 0 || distance < bestDistance) {
            best = j;
            bestDistance = distance;
        }
    }
    return best;
}

void PushLine(OnelinerRecord* wall, int n, const OnelinerRecord& line) {
    if (n <= 0) return;
    std::memmove(&wall[0], &wall[1], size_t(n - 1) * sizeof(OnelinerRecord));
    wall[n - 1] = line;
}

Change* NewChange() {
    if (gStore.wall.changeCount == MaxChanges) {
        gStore.wall.changesOverflowed = true;
        return nullptr;
    }
    Change* c = &gStore.wall.changes[gStore.wall.changeCount++];
    c->guarded = false;
    return c;
}

}  // namespace

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void MarkUnusable(const char* path, int error) {
    char msg[256];
    FormatToField(msg, sizeof msg, "QAXLine : Can't read %s (%s), it is left as it is and nothing is saved to it",
                  BaseName(path), error == HostErrNotFound ? "a symlink to nothing" : HostFileErrorText(error));
    if (!gStore.wall.unusable) StoreLogError(msg);
    gStore.wall.unusable = true;
}

ReadResult ReadWallFile(const char* path, OnelinerRecord* out, int max, int* count, int* error) {
    *count = 0;
    HostFile f(path, HostOpenRead);
    *error = f.error;
    gStore.wall.fileSeenKnown = false;
    if (!f.IsOpen()) return f.error == HostErrNotFound ? ReadMissing : ReadUnusable;
    gStore.wall.fileSeenKnown = HostFileHandleInfo(f.handle, &gStore.wall.fileSeen) == 0;
    while (*count < max) {
        OnelinerRecord rec;
        long n = f.ReadUpTo(&rec, sizeof rec);
        if (n < 0) {
            *error = HostFileLastError();
            if (*error == HostErrNone) *error = HostErrIo;
            return ReadUnusable;
        }
        if (n < long(sizeof rec)) break;   // the end, or a partial record
        out[(*count)++] = rec;
    }
    return ReadOk;
}

int ReadOldWallFile(int max) {
    char name[128];
    FormatToField(name, sizeof name, "%sQAXLINE.Q21", HostSystemPath());
    HostFile f(name, HostOpenRead);
    if (!f.IsOpen()) {
        if (f.error != HostErrNotFound) {
            char msg[160];
            FormatToField(msg, sizeof msg, "QAXLine : Can't read QAXLINE.Q21 (%s), not imported",
                          HostFileErrorText(f.error));
            StoreLogError(msg);
        }
        return -1;
    }
    StoreLog("QAXLine : Importing QAXLINE.Q21");
    int count = 0;
    while (count < max) {
        OldOnelinerRecord old;
        if (!f.ReadAll(&old, sizeof old)) break;
        OnelinerRecord& r = Wall[count++];
        std::memcpy(r.text, old.text, sizeof r.text);
        std::memcpy(r.attr, old.attr, sizeof r.attr);
        std::memcpy(r.writer, old.writer, sizeof r.writer);
        r.day = r.month = r.year = r.hour = r.minute = 0;
    }
    return count;
}

int ReplayChanges(OnelinerRecord* wall, int n, const PostJudge* judge, int* dropped) {
    const bool reload = judge == nullptr;
    int applied = 0;
    int index[MaxChanges];
    *dropped = 0;
    for (int i = 0; i < gStore.wall.changeCount; ++i) {
        const Change& c = gStore.wall.changes[i];
        index[i] = c.index;
        if (c.kind == ChangePosted) {
            if (!reload && c.guarded && !judge->admit(judge->context, c.poster, wall, n, c.after)) continue;
            PushLine(wall, n, c.after);
            for (int j = 0; j < i; ++j)
                if (gStore.wall.changes[j].kind == ChangeEdited) --index[j];
            ++applied;
            continue;
        }
        int at = FindLine(wall, n, c.index, c.before);
        if (at < 0) {
            if (!reload) StoreLog("QAXLine : A line changed by the sysop has left the wall, change dropped");
            ++*dropped;
            continue;
        }
        wall[at] = c.after;
        index[i] = at;
        ++applied;
    }
    if (reload)
        for (int i = 0; i < gStore.wall.changeCount; ++i) gStore.wall.changes[i].index = index[i];
    return applied;
}

void ForgetChanges() {
    gStore.wall.changeCount = 0;
    gStore.wall.changesOverflowed = false;
}

int WallLines() {
    int n = gSettings.NumLines;
    return n > WallCapacity ? WallCapacity : n;
}

void StampLine(OnelinerRecord& r, const std::tm& t) {
    r.day = uint8_t(t.tm_mday);
    r.month = uint8_t(t.tm_mon + 1);
    r.year = uint8_t(t.tm_year);
    r.hour = uint8_t(t.tm_hour);
    r.minute = uint8_t(t.tm_min);
}

void MakeVacancy(OnelinerRecord& r) {
    std::memset(r.text, 0, sizeof r.text);
    std::memcpy(r.text, "\xF0 VACANCY \xF0", 11);
    std::memset(r.attr, 0x08, sizeof r.attr);
    std::memset(r.writer, 0, sizeof r.writer);
    std::memcpy(r.writer, "Unknown", 7);
}

bool IsVacancy(const OnelinerRecord& r) {
    return std::memcmp(r.text, "\xF0 VACANCY \xF0", 12) == 0 && std::strncmp(r.writer, "Unknown", sizeof r.writer) == 0;
}

bool WallHasUnsavedChanges() { return gStore.wall.changeCount > 0 || gStore.wall.changesOverflowed; }

void LogUnsavedChanges() {
    for (int i = 0; i < gStore.wall.changeCount; ++i) {
        const Change& c = gStore.wall.changes[i];
        char msg[192];
        if (c.kind == ChangePosted) {
            FormatToField(msg, sizeof msg, "QAXLine : Not saved on the wall: a line by %.*s",
                          int(sizeof c.after.writer), c.after.writer);
            StoreLogError(msg);
            FormatToField(msg, sizeof msg, "              %.*s", int(sizeof c.after.text), c.after.text);
            StoreLogError(msg);
        } else {
            FormatToField(msg, sizeof msg, "QAXLine : Not saved on the wall: the sysop's change of line %d",
                          c.index + 1);
            StoreLogError(msg);
        }
    }
    if (gStore.wall.changesOverflowed) StoreLogError("QAXLine : Not saved on the wall: more changes than are listed");
}

void PostLine(const OnelinerRecord& line) {
    const int n = WallLines();
    // A wall of no lines has no place for it, but the post is still a
    // change: its save writes the wall as it stands, empty.
    PushLine(Wall, n, line);
    Change* c = NewChange();
    if (!c) return;
    for (int i = 0; i + 1 < gStore.wall.changeCount; ++i)
        if (gStore.wall.changes[i].kind == ChangeEdited) --gStore.wall.changes[i].index;
    c->kind = ChangePosted;
    c->index = n - 1;
    std::memset(&c->before, 0, sizeof c->before);
    c->after = line;
}

void PostGuardedLine(const OnelinerRecord& line, const Poster& poster) {
    const int before = gStore.wall.changeCount;
    PostLine(line);
    if (gStore.wall.changeCount == before) return;
    gStore.wall.changes[gStore.wall.changeCount - 1].guarded = true;
    gStore.wall.changes[gStore.wall.changeCount - 1].poster = poster;
}

void ChangeLine(int index, const OnelinerRecord& line) {
    if (index < 0 || index >= WallLines()) return;
    const OnelinerRecord before = Wall[index];
    Wall[index] = line;
    // A second change of the same line: one change from the first before to
    // the latest after.
    for (int i = gStore.wall.changeCount - 1; i >= 0; --i) {
        Change& c = gStore.wall.changes[i];
        if (c.kind == ChangeEdited && c.index == index && SameRecord(c.after, before)) {
            c.after = line;
            return;
        }
    }
    Change* c = NewChange();
    if (!c) return;
    c->kind = ChangeEdited;
    c->index = index;
    c->before = before;
    c->after = line;
}
