// The records of posts in QAXLINE.PST and the flood limits judged from them.
#include "store/Posts.h"

#include <algorithm>
#include <cstring>

#include "store/StoreState.h"

namespace {

const uint8_t kMark[4] = {'Q', 'X', 'P', '1'};

// Times beyond what any clock says (a record's, a clock's) are taken as its
// ends, so that their differences never overflow.
constexpr int64_t kFarTime = int64_t(1) << 40;
int64_t Sane(int64_t t) { return t < -kFarTime ? -kFarTime : t > kFarTime ? kFarTime : t; }

uint32_t CheckOf(const PostRecord& r) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    return uint32_t(Fnv1a64(bytes + 8, sizeof r - 8));
}

NetAddress AddressOf(const PostRecord& r) {
    NetAddress a;
    a.family = r.family;
    std::memcpy(a.bytes, r.address, sizeof a.bytes);
    return a;
}

// Whether the record is of this caller: his name, or his address.
bool IsHis(const PostRecord& r, const Poster& who) {
    if (r.name[0] != '\0' && std::strncmp(r.name, who.name, sizeof r.name) == 0) return true;
    return SameCaller(AddressOf(r), who.address);
}

// A wall line without a record is its writer's when it names him.
bool NamesHim(const OnelinerRecord& line, const Poster& who) {
    char writer[WallWriterSize];
    FoldText(line.writer, sizeof line.writer, writer, sizeof writer);
    if (writer[0] == '\0') return false;
    return std::strcmp(writer, who.wallName) == 0 || (who.wallAlias[0] && std::strcmp(writer, who.wallAlias) == 0);
}

// When a line without a record was posted, from its stamp; false when it
// has none that makes sense (an imported line has zeros).
bool StampOf(const OnelinerRecord& line, int64_t now, int64_t* t) {
    if (line.year == 0 || line.month < 1 || line.month > 12 || line.day < 1 || line.day > 31 || line.hour > 23 ||
        line.minute > 59)
        return false;
    *t = Sane(EpochOfLocal(1900 + line.year, line.month, line.day, line.hour, line.minute, now));
    return true;
}

// Whether a post at t counts for the day before now. A post stamped ahead of
// this node's clock (another machine's) counts as just made, unless it is
// more than a day ahead: no clock is that wrong.
bool InLastDay(int64_t t, int64_t now) {
    if (t > now) return t - now <= GuardDaySeconds;
    return now - t < GuardDaySeconds;
}

void TellUnusable(int error) {
    if (gStore.posts.toldUnusable) return;
    gStore.posts.toldUnusable = true;
    char msg[160];
    FormatToField(msg, sizeof msg, "QAXLine : Can't read QAXLINE.PST (%s), the limits go by the wall alone",
                  HostFileErrorText(error));
    HostLog(HostLogError, msg);
}

bool LoadUnderLock(PostsUnderLock* posts) {
    if (!posts->loaded) {
        int left = 0;
        posts->usable = ReadPostRecords(&posts->records, &left) != PostsUnusable;
        posts->loaded = true;
    }
    return posts->usable;
}

}  // namespace

uint64_t LineFingerprint(const OnelinerRecord& line) { return Fnv1a64(&line, sizeof line); }

PostRecord MakePostRecord(int64_t time, const OnelinerRecord& line, const Poster& who) {
    PostRecord r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.mark, kMark, sizeof kMark);
    PutLe64(r.time, uint64_t(time));
    PutLe64(r.line, LineFingerprint(line));
    r.family = who.address.family;
    std::memcpy(r.address, who.address.bytes, sizeof r.address);
    CopyToField(r.name, sizeof r.name, who.name);
    const uint32_t check = CheckOf(r);
    for (int i = 0; i < 4; ++i) r.check[i] = uint8_t(check >> (8 * i));
    return r;
}

bool PostRecordValid(const PostRecord& r) {
    const uint32_t check = uint32_t(r.check[0] | (r.check[1] << 8) | (r.check[2] << 16) | (uint32_t(r.check[3]) << 24));
    return std::memcmp(r.mark, kMark, sizeof kMark) == 0 && check == CheckOf(r) &&
           std::memchr(r.name, 0, sizeof r.name) != nullptr;
}

int64_t PostRecordTime(const PostRecord& r) { return Sane(int64_t(GetLe64(r.time))); }
uint64_t PostRecordLine(const PostRecord& r) { return GetLe64(r.line); }

PostsRead ReadPostRecords(std::vector<PostRecord>* out, int* left) {
    out->clear();
    *left = 0;
    // The file read last is not read again while it stays that very file
    // (a save renames a new one over it): the save under the lock after the
    // check at Add then keeps the other nodes waiting for no read at all.
    HostFileInfo info;
    if (gStore.posts.cacheKnown && HostFileInfoOf(PostsFileName, true, &info) == 0 && SameStoreFile(info, gStore.posts.cacheInfo)) {
        *out = gStore.posts.cache;
        *left = gStore.posts.cacheLeft;
        return PostsOk;
    }
    gStore.posts.cacheKnown = false;
    HostFile f(PostsFileName, HostOpenRead);
    if (!f.IsOpen()) {
        if (f.error == HostErrNotFound) return PostsMissing;
        TellUnusable(f.error);
        return PostsUnusable;
    }
    const bool identified = HostFileHandleInfo(f.handle, &info) == 0;
    // Never more than a save writes: the rest of a larger file is not read.
    // Room for what the file holds, up to that: most files are a few records.
    const long long size = identified ? info.size : (long long)(MaxPostRecords * sizeof(PostRecord));
    const size_t room = size_t(std::min<long long>((long long)MaxPostRecords, size / (long long)sizeof(PostRecord) + 1));
    std::vector<PostRecord> read(room);
    const long n = f.ReadUpTo(read.data(), room * sizeof(PostRecord));
    uint8_t beyond;
    const long more = n == long(MaxPostRecords * sizeof(PostRecord)) ? f.ReadUpTo(&beyond, 1) : 0;
    if (n < 0 || more < 0) {
        TellUnusable(HostFileLastError() == HostErrNone ? HostErrIo : HostFileLastError());
        return PostsUnusable;
    }
    if (more > 0 && !gStore.posts.toldTooLarge) {
        gStore.posts.toldTooLarge = true;
        char msg[192];
        FormatToField(msg, sizeof msg,
                      "QAXLine : QAXLINE.PST is larger than the %zu bytes it ever holds, only its first %zu records "
                      "are read",
                      MaxPostRecords * sizeof(PostRecord), MaxPostRecords);
        HostLog(HostLogError, msg);
    }
    const size_t whole = size_t(n) / sizeof(PostRecord);
    for (size_t i = 0; i < whole; ++i) {
        if (PostRecordValid(read[i])) out->push_back(read[i]);
        else ++*left;
    }
    if (size_t(n) % sizeof(PostRecord) != 0) ++*left;
    if (*left > 0 && !gStore.posts.toldDamaged) {
        gStore.posts.toldDamaged = true;
        char msg[160];
        FormatToField(msg, sizeof msg, "QAXLine : QAXLINE.PST had %d damaged records, they are left out", *left);
        HostLog(HostLogInfo, msg);
    }
    if (identified) {
        gStore.posts.cache = *out;
        gStore.posts.cacheInfo = info;
        gStore.posts.cacheLeft = *left;
        gStore.posts.cacheKnown = true;
    }
    return PostsOk;
}

GuardCheck CheckPoster(const GuardSettings& g, const Poster& who, const std::vector<PostRecord>& records,
                       const OnelinerRecord* wall, int n, const OnelinerRecord* line, int64_t now) {
    GuardCheck result;
    now = Sane(now);
    std::vector<int64_t> times;
    int held = 0;
    for (const PostRecord& r : records)
        if (IsHis(r, who) && InLastDay(PostRecordTime(r), now)) times.push_back(std::min(PostRecordTime(r), now));
    for (int i = 0; i < n; ++i) {
        if (IsVacancy(wall[i])) continue;
        const uint64_t fp = LineFingerprint(wall[i]);
        const PostRecord* owner = nullptr;
        for (const PostRecord& r : records)
            if (PostRecordLine(r) == fp) owner = &r;   // the newest of equal lines
        if (owner) {
            held += IsHis(*owner, who);
            continue;
        }
        if (!NamesHim(wall[i], who)) continue;
        ++held;
        int64_t t = 0;
        if (StampOf(wall[i], now, &t) && InLastDay(t, now)) times.push_back(std::min(t, now));
    }
    std::sort(times.begin(), times.end(), [](int64_t a, int64_t b) { return a > b; });

    const int64_t interval = GuardIntervalSeconds(g);
    if (interval > 0 && !times.empty() && now - times[0] < interval) {
        result.verdict = GuardInterval;
        result.waitSeconds = interval - (now - times[0]);
        return result;
    }
    const size_t perDay = uint16_t(g.PostsPerDay);
    if (perDay > 0 && times.size() >= perDay) {
        result.verdict = GuardDaily;
        result.count = int(times.size());
        // He may post again once one post fewer than the limit is left in the day.
        result.waitSeconds = std::max<int64_t>(1, times[perDay - 1] + GuardDaySeconds - now);
        return result;
    }
    const int share = uint16_t(g.WallShare);
    if (share > 0 && held >= share) {
        result.verdict = GuardShare;
        result.count = held;
        return result;
    }
    if (g.NoDuplicates && line) {
        char mine[sizeof line->text], theirs[sizeof line->text];
        FoldText(line->text, sizeof line->text, mine, sizeof mine);
        for (int i = 0; i < n; ++i) {
            if (IsVacancy(wall[i])) continue;
            FoldText(wall[i].text, sizeof wall[i].text, theirs, sizeof theirs);
            if (std::strcmp(mine, theirs) == 0) {
                result.verdict = GuardDuplicate;
                return result;
            }
        }
    }
    return result;
}

GuardCheck PrecheckPoster(const Poster& who) {
    std::vector<PostRecord> records;
    int left = 0;
    if (GuardNeedsRecords(gGuard)) ReadPostRecords(&records, &left);
    return CheckPoster(gGuard, who, records, Wall, WallLines(), nullptr, HostTimeNow());
}

bool AdmitUnderLock(PostsUnderLock* posts, const Poster& who, const OnelinerRecord* wall, int n,
                    const OnelinerRecord& line, GuardCheck* refusal) {
    const bool records = GuardNeedsRecords(gGuard);
    if (records) LoadUnderLock(posts);
    const int64_t now = HostTimeNow();
    const GuardCheck check = CheckPoster(gGuard, who, posts->records, wall, n, &line, now);
    if (check.verdict != GuardAdmit) {
        *refusal = check;
        return false;
    }
    if (records && posts->usable) {
        posts->records.push_back(MakePostRecord(now, line, who));
        posts->changed = true;
    }
    return true;
}

void SavePostsUnderLock(PostsUnderLock* posts, const OnelinerRecord* wall, int n) {
    if (!posts->changed || !posts->usable) return;
    const int64_t now = Sane(HostTimeNow());
    uint64_t onWall[WallCapacity];
    for (int i = 0; i < n; ++i) onWall[i] = LineFingerprint(wall[i]);
    std::vector<PostRecord> kept;
    kept.reserve(posts->records.size());
    for (const PostRecord& r : posts->records) {
        bool keep = InLastDay(PostRecordTime(r), now);
        for (int i = 0; i < n && !keep; ++i) keep = PostRecordLine(r) == onWall[i];
        if (keep) kept.push_back(r);
    }
    if (kept.size() > MaxPostRecords) kept.erase(kept.begin(), kept.end() - long(MaxPostRecords));
    int error = HostErrNone;
    char target[1024];
    const LockedWriteResult result =
        !StoreTarget(PostsFileName, target, sizeof target)
            ? (error = HostFileLastError(), LockedWriteFailed)
            : ReplaceUnderLock(target, kept.data(), kept.size() * sizeof(PostRecord), &error);
    posts->changed = false;
    if (result == LockedWritten || result == LockedWrittenUnsynced) return;
    char msg[160];
    if (result == LockedWriteLockLost)
        FormatToField(msg, sizeof msg, "QAXLine : QAXLINE.BSY was taken from this node, QAXLINE.PST is not written");
    else
        FormatToField(msg, sizeof msg, "QAXLine : Can't write QAXLINE.PST (%s), the post is not recorded",
                      HostFileErrorText(error));
    HostLog(HostLogError, msg);
}
