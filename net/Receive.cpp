// Receiving: what is new in the tosser's area, onto the wall.
#include "net/Receive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <utility>
#include <vector>

#include "config/BanList.h"
#include "editor/Censor.h"
#include "host/HostData.h"
#include "net/ImportMark.h"
#include "net/Jam.h"
#include "net/Pipe.h"
#include "net/NetRun.h"
#include "net/Send.h"
#include "net/StoredMsg.h"
#include "store/Posts.h"

namespace {

// Outside text for the log: each control byte a '?'.
void Log(int level, const char* text) { NetLog(level, text); }

// Text with pipe codes and control bytes as plain characters.
void PlainText(const char* in, char* out, int maxChars) {
    TextAttr attr[256];
    if (maxChars > 255) maxChars = 255;
    PipesToAttrs(in, strlen(in), out, attr, maxChars);
}

// A whole file of at most NetMaxBaseBytes; false (logged) otherwise, and
// true with nothing for a file that is not there.
bool ReadWhole(const std::string& name, std::vector<uint8_t>* out) {
    out->clear();
    HostFile f(name.c_str(), HostOpenRead);
    if (!f.IsOpen()) {
        if (f.error == HostErrNotFound) return true;
        char text[300];
        FormatToField(text, sizeof text, "can't read %s (%s)", name.c_str(), HostFileErrorText(f.error));
        Log(HostLogError, text);
        return false;
    }
    const long long size = HostFileSize(f.handle);
    if (size > NetMaxBaseBytes) {
        char text[300];
        FormatToField(text, sizeof text, "%s is larger than %lld MiB: it is not read", name.c_str(),
                      NetMaxBaseBytes >> 20);
        Log(HostLogError, text);
        return false;
    }
    out->resize(size > 0 ? size_t(size) : 0);
    const long n = out->empty() ? 0 : f.ReadUpTo(out->data(), out->size());
    if (n < 0) {
        Log(HostLogError, "a message base file can't be read");
        return false;
    }
    out->resize(size_t(n));
    return true;
}

// Who wrote a received line, in plain characters, and where: its Source,
// or the address it came from when it names none.
void AuthorAndSource(const Oneliner& o, const NetMessage& m, char (&author)[OnelinerAuthorSize],
                     char (&source)[OnelinerSourceSize]) {
    PlainText(o.author, author, int(sizeof author) - 1);
    PlainText(o.source, source, int(sizeof source) - 1);
    if (source[0]) return;
    char from[sizeof m.origin];
    if (m.origin[0]) CopyToField(from, sizeof from, m.origin);
    else MsgIdAddress(m.msgId, from, sizeof from);
    PlainText(from[0] ? from : "?", source, int(sizeof source) - 1);
}

bool Collect(const NetMessage& m, void* context) {
    static_cast<std::vector<NetMessage>*>(context)->push_back(m);
    return true;
}

// The stored messages of the area by number, each with its name as the
// directory spells it (any case, leading zeros).
struct Listing {
    std::vector<std::pair<uint32_t, std::string>> messages;
};
void ListMsg(const char* name, void* context) {
    const uint32_t n = StoredMessageNumber(name);
    if (n) static_cast<Listing*>(context)->messages.emplace_back(n, name);
}

// Whether a file that changed at mtime may still be in the tosser's hands.
bool MayBeUnfinished(int64_t mtime) { return HostTimeNow() - mtime < NetUnfinishedSeconds; }

// The new messages of the area (numbered above after), and the highest
// number it holds.
// A message that can't be read yet (the tosser may be writing it) keeps
// *highest below it and *again set, so that it is read once more; one that
// stays so (its file, or the JAM base, unchanged for NetUnfinishedSeconds)
// is skipped.
bool ReadArea(NetBaseKind kind, const std::string& base, uint32_t after, std::vector<NetMessage>* out,
              uint32_t* highest, bool* again) {
    if (kind == NetBaseKind::Jam) {
        std::vector<uint8_t> jhr, jdt, jdx;
        if (!ReadWhole(base + ".jhr", &jhr) || !ReadWhole(base + ".jdx", &jdx) || !ReadWhole(base + ".jdt", &jdt))
            return false;
        const JamScan scan =
            ReadJam({jhr.data(), jhr.size()}, {jdt.data(), jdt.size()}, {jdx.data(), jdx.size()}, after, Collect, out);
        if (!scan.valid) {
            Log(HostLogError, "NetMessageBase's .jhr is no JAM base: nothing is received");
            return false;
        }
        *highest = scan.highest;
        if (scan.damaged > 0) {
            int64_t changed = 0;
            for (const char* ext : {".jhr", ".jdt", ".jdx"}) {
                HostFileInfo info;
                if (HostFileInfoOf((base + ext).c_str(), true, &info) == 0 && info.mtime > changed) changed = info.mtime;
            }
            const bool later = MayBeUnfinished(changed);
            char text[160];
            FormatToField(text, sizeof text, "%d messages of the JAM base can't be read (the first is %u): %s",
                          scan.damaged, unsigned(scan.firstDamaged), later ? "left for later" : "skipped");
            Log(HostLogError, text);
            if (later) {
                *highest = scan.firstDamaged > 0 ? scan.firstDamaged - 1 : 0;
                *again = true;
            }
        }
        return true;
    }
    Listing list;
    if (HostFileList(base.c_str(), ListMsg, &list) != 0) {
        char text[300];
        FormatToField(text, sizeof text, "can't list NetMessageBase %s (%s)", base.c_str(),
                      HostFileErrorText(HostFileLastError()));
        Log(HostLogError, text);
        return false;
    }
    std::sort(list.messages.begin(), list.messages.end());
    *highest = list.messages.empty() ? 0 : list.messages.back().first;
    size_t held = 0;   // of the messages taken
    for (const auto& [number, name] : list.messages) {
        if (number <= after) continue;
        if (held > NetMaxLookBytes) {
            Log(HostLogInfo, "the messages of NetMessageBase after these are read at the next look");
            *highest = number - 1;
            *again = true;
            break;
        }
        const std::string path = base + "/" + name;
        HostFile f(path.c_str(), HostOpenRead);
        std::vector<uint8_t> bytes(sizeof(StoredMessageHeader) + NetMaxBody);
        const long n = f.IsOpen() ? f.ReadUpTo(bytes.data(), bytes.size()) : -1;
        if (n < long(sizeof(StoredMessageHeader))) {
            // Not there to be read yet (the tosser may be writing it): this
            // one and those after it are read at the next look. Unchanged
            // for long, it never will be: skipped.
            HostFileInfo info;
            const bool later = HostFileInfoOf(path.c_str(), true, &info) != 0 || MayBeUnfinished(info.mtime);
            char text[300];
            FormatToField(text, sizeof text, "message %s of NetMessageBase can't be read%s (%s): %s", path.c_str(),
                          later ? " yet" : "",
                          n < 0 ? HostFileErrorText(f.IsOpen() ? HostFileLastError() : f.error) : "it is cut short",
                          later ? "left for later" : "skipped");
            Log(HostLogError, text);
            if (!later) continue;
            *highest = number - 1;
            *again = true;
            break;
        }
        NetMessage m;
        if (!ReadStoredMessage(bytes.data(), size_t(n), &m)) {
            char text[300];
            FormatToField(text, sizeof text, "message %s of NetMessageBase is no stored message: skipped", path.c_str());
            Log(HostLogError, text);
            continue;
        }
        m.number = number;
        held += sizeof m + m.body.size();
        out->push_back(std::move(m));
    }
    return true;
}

bool IsSelf(const char* address, const FtnAddress& self) {
    char first[40];
    MsgIdAddress(address, first, sizeof first);
    FtnAddress a;
    return first[0] && ParseFtnAddress(first, &a) && a == self;
}

uint64_t DigestOf(const NetMessage& m) {
    if (m.msgId[0]) return Fnv1a64(m.msgId, strlen(m.msgId));
    return Fnv1a64(m.body.data(), m.body.size(), Fnv1a64(m.fromName, strlen(m.fromName)));
}

}  // namespace

bool OnelinerLine(const NetMessage& m, int maxChars, OnelinerRecord* line, Oneliner* parsed) {
    Oneliner o;
    if (!ParseOneliner(m.body, &o)) return false;
    OnelinerRecord r{};
    if (maxChars < 1) maxChars = 1;
    if (maxChars > int(sizeof r.text) - 1) maxChars = int(sizeof r.text) - 1;
    if (PipesToAttrs(o.text, strlen(o.text), r.text, r.attr, maxChars) == 0) return false;
    for (size_t i = strlen(r.text); i < sizeof r.attr; i++) r.attr[i] = PipeStartAttr;
    char author[OnelinerAuthorSize], source[OnelinerSourceSize];
    AuthorAndSource(o, m, author, source);
    if (author[0] == 0) return false;
    // A long name is cut, not the "@" and the start of where it is from: a
    // received line never passes for a caller's of this board.
    constexpr int FromKept = 8;   // "@" and up to 7 characters of the source
    const int from = int(strlen(source)) + 1 < FromKept ? int(strlen(source)) + 1 : FromKept;
    FormatToField(r.writer, sizeof r.writer, "%.*s@%s", int(sizeof r.writer) - 1 - from, author, source);
    // The writer's own time, moved into this board's when he gave his zone.
    std::tm t{};
    if (m.hasDate) {
        const int64_t written = CivilSeconds(m.year, m.month, m.day, m.hour, m.minute, m.second);
        if (m.hasZone) {
            HostLocalTime(written - int64_t(m.zoneMinutes) * 60, &t);
        } else {
            t.tm_year = m.year - 1900;
            t.tm_mon = m.month - 1;
            t.tm_mday = m.day;
            t.tm_hour = m.hour;
            t.tm_min = m.minute;
        }
    } else {
        HostLocalTime(HostTimeNow(), &t);
    }
    StampLine(r, t);
    *line = r;
    if (parsed) *parsed = o;
    return true;
}

NetImportResult NetImport(bool wait) {
    NetImportResult result;
    const NetPlan& plan = NetRunPlan();
    if (!plan.receive) return result;
    if (ImportMarkUnchanged(plan)) return result;

    // One node at a time decides what is new and puts it on the wall.
    char lockName[160];
    ImportFileName(lockName, sizeof lockName, "NIL");
    HostFile lock(lockName, HostOpenAppend);
    if (lock.IsOpen() && !wait && HostFileTryLock(lock.handle) != 0) {
        Log(HostLogInfo, "another node is taking in what is new in NetMessageBase: not waited for");
        return result;
    }
    if (!lock.IsOpen() || (wait && HostFileLock(lock.handle) != 0)) {
        result.failed = true;
        char text[256];
        FormatToField(text, sizeof text, "can't lock %s (%s): nothing is received", lockName,
                      HostFileErrorText(lock.IsOpen() ? HostFileLastError() : lock.error));
        Log(HostLogError, text);
        return result;
    }
    struct Unlock {
        int handle;
        ~Unlock() { HostFileUnlock(handle); }
    } unlock{lock.handle};

    const NetBaseKind kind = NetBaseKindAt(plan.base.c_str());
    if (kind == NetBaseKind::None) return result;   // the tosser has not made it yet
    const std::string watched = kind == NetBaseKind::Jam ? plan.base + ".jdx" : plan.base;
    HostFileInfo info;
    if (HostFileInfoOf(watched.c_str(), true, &info) != 0) {
        if (kind == NetBaseKind::Jam) return result;   // no index: no message yet
        info = HostFileInfo{};
    }
    ImportMark state = ReadImportMark();
    const uint64_t mtime = uint64_t(info.mtime) * 1000000000ull + uint64_t(info.mtimeNs);
    const uint64_t size = kind == NetBaseKind::Jam ? uint64_t(info.size) : 0;
    const uint8_t kindByte = kind == NetBaseKind::Jam ? 1 : 2;
    if (state.valid && state.header.kind == kindByte && GetLe64(state.header.indexSize) == size &&
        GetLe64(state.header.indexMtime) == mtime && GetLe64(state.header.indexInode) == info.inode)
        return result;
    if (!state.valid || state.header.kind != kindByte) {
        state.header = NetImportHeader{};
        state.header.kind = kindByte;
    }

    result.looked = true;
    uint32_t after = state.header.highWater, highest = 0;
    std::vector<NetMessage> messages;
    bool again = false;
    if (!ReadArea(kind, plan.base, after, &messages, &highest, &again)) {
        result.failed = true;
        return result;
    }
    if (highest < after) {
        // The area was made again or renumbered: all of it is looked at, and
        // what was taken before is known by its digest.
        after = 0;
        messages.clear();
        again = false;
        if (!ReadArea(kind, plan.base, 0, &messages, &highest, &again)) {
            result.failed = true;
            return result;
        }
    }

    BanList bans;
    ReadBanList(&bans, nullptr, nullptr);
    struct Candidate {
        OnelinerRecord line;
        Poster poster;
    };
    std::vector<Candidate> candidates;
    for (const NetMessage& m : messages) {
        result.read++;
        if (strcasecmp(m.subject, OnelinerSubject) != 0 || IsSelf(m.msgId, plan.self) ||
            IsSelf(m.origin, plan.self)) {
            result.skipped++;
            continue;
        }
        const uint64_t digest = DigestOf(m);
        if (std::find(state.digests.begin(), state.digests.end(), digest) != state.digests.end()) {
            result.skipped++;
            continue;
        }
        state.digests.push_back(digest);
        Candidate c;
        Oneliner o;
        char from[NetNameSize], id[NetMsgIdSize], text[256];
        CopyPrintable(from, sizeof from, m.fromName);
        CopyPrintable(id, sizeof id, m.msgId);
        if (!OnelinerLine(m, gSettings.MaxChar, &c.line, &o)) {
            FormatToField(text, sizeof text, "message %u of %s from %s (%s) is no oneliner (no Author or no text): skipped",
                          unsigned(m.number), plan.area.c_str(), from, id[0] ? id : "no MSGID");
            // Another board's fault, not this sysop's: a line of the log, no error.
            Log(HostLogInfo, text);
            result.skipped++;
            continue;
        }
        char author[OnelinerAuthorSize], source[OnelinerSourceSize];
        AuthorAndSource(o, m, author, source);
        char authorAt[OnelinerAuthorSize + OnelinerSourceSize];
        FormatToField(authorAt, sizeof authorAt, "%s@%s", author, source);
        c.poster = PosterOf(author, sizeof author, authorAt, sizeof authorAt, "");
        if (const BanEntry* ban = FindBan(bans, c.poster)) {
            char who[sizeof c.line.writer];
            CopyPrintable(who, sizeof who, c.line.writer);
            FormatToField(text, sizeof text, "a line from %s turned away: QAXLINE.BAN line %d", who, ban->line);
            Log(HostLogInfo, text);
            result.refused++;
            continue;
        }
        CensorLine(c.line.text, c.line.attr);
        candidates.push_back(c);
    }
    // Past a message left for later, only what was read counts.
    state.header.highWater = again ? highest : std::max(after, highest);

    // Only the newest can stand on the wall.
    const size_t room = size_t(WallLines());
    if (candidates.size() > room) {
        result.skipped += int(candidates.size() - room);
        candidates.erase(candidates.begin(), candidates.end() - long(room));
    }
    SaveResult saved = SaveNothing;
    if (!candidates.empty()) {
        // The limits of a caller's rate are this board's; a line from
        // elsewhere meets the duplicate and share limits only.
        const GuardSettings kept = gGuard;
        ReadGuardSettings();
        gGuard.PostInterval = 0;
        gGuard.PostsPerDay = 0;
        for (const Candidate& c : candidates) PostGuardedLine(c.line, c.poster);
        saved = CommitWall();
        gGuard = kept;
        for (const Candidate& c : candidates) {
            bool on = false;
            for (int i = 0; i < WallLines() && !on; i++) on = memcmp(&Wall[i], &c.line, sizeof c.line) == 0;
            if (on) result.posted++;
            else result.refused++;
        }
    }
    if (saved == SaveFailed) {
        result.failed = true;   // read again by the next import
        return result;
    }
    // What is left for later is looked for at the next start even if the
    // index stays as it is.
    PutLe64(state.header.indexSize, again ? 0 : size);
    PutLe64(state.header.indexMtime, again ? 0 : mtime);
    PutLe64(state.header.indexInode, again ? 0 : info.inode);
    WriteImportMark(state);
    if (result.read > 0) {
        char text[200];
        FormatToField(text, sizeof text, "%d new messages in %s: %d lines put on the wall, %d turned away, %d skipped",
                      result.read, plan.area.c_str(), result.posted, result.refused, result.skipped);
        Log(HostLogInfo, text);
    }
    return result;
}

void NetAtStart() {
    if (!NetRunPlan().on) return;
    int sent = 0;
    NetSendWaiting(&sent);
    NetImport(false);
}
