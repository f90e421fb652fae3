// Sending: QAXLINE.NET, the packet in the outbound, the toss command.
#include "net/Send.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "QaxVersion.h"
#include "config/BanList.h"
#include "host/HostData.h"
#include "net/Packet.h"
#include "net/Pipe.h"
#include "net/NetRun.h"

namespace {

void Log(int level, const char* format, const char* a = "", const char* b = "", const char* c = "") {
    char body[448];
    FormatToField(body, sizeof body, format, a, b, c);
    NetLog(level, body);
}

void SentFileName(char* out, size_t size) { FormatToField(out, size, "%sQAXLINE.NET", HostSystemPath()); }

uint32_t CheckOf(const NetSentRecord& r) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&r);
    return uint32_t(Fnv1a64(bytes + 8, sizeof r - 8));
}

NetSentRecord MakeRecord(uint8_t kind, uint32_t serial, int64_t time, const OnelinerRecord* line) {
    NetSentRecord r{};
    memcpy(r.mark, "QXN1", 4);
    r.kind = kind;
    r.serial = serial;
    PutLe64(r.time, uint64_t(time));
    if (line) r.line = *line;
    const uint32_t check = CheckOf(r);
    for (int i = 0; i < 4; i++) r.check[i] = uint8_t(check >> (8 * i));
    return r;
}

bool RecordValid(const NetSentRecord& r) {
    const uint32_t check = CheckOf(r);
    return memcmp(r.mark, "QXN1", 4) == 0 && GetLe32(r.check) == check &&
           (r.kind == NetSentToSend || r.kind == NetSentWritten);
}

// QAXLINE.NET open for reading and appending, under its lock (made when
// missing); its valid records read into *records. A cut record at its end
// (a write that failed part way) is taken off, so that what is added after
// it is read again; records are added at the end, whatever was read.
struct SentFile {
    HostFile file;     // read, emptied; holds the lock
    HostFile append;   // where records are added
    bool capped = false;   // records past MaxNetSentRecords were left unread
    bool Open(std::vector<NetSentRecord>* records) {
        char name[160];
        SentFileName(name, sizeof name);
        append.handle = HostFileOpen(name, HostOpenAppend, &append.error);
        if (!append.IsOpen()) {
            Log(HostLogError, "can't make %s (%s): the line is not sent", name, HostFileErrorText(append.error));
            return false;
        }
        file.handle = HostFileOpen(name, HostOpenReadWrite, &file.error);
        if (!file.IsOpen() || HostFileLock(file.handle) != 0) {
            Log(HostLogError, "can't open %s (%s)", name,
                HostFileErrorText(file.IsOpen() ? HostFileLastError() : file.error));
            return false;
        }
        NetSentRecord r;
        unsigned damaged = 0;
        while (records->size() < MaxNetSentRecords && file.ReadUpTo(&r, sizeof r) == long(sizeof r)) {
            if (RecordValid(r)) records->push_back(r);
            else damaged++;
        }
        if (damaged > 0) {
            char count[24];
            FormatToField(count, sizeof count, "%u", damaged);
            Log(HostLogError, "%s holds %s damaged records: they are passed over", name, count);
        }
        const long long size = HostFileSize(file.handle);
        capped = records->size() >= MaxNetSentRecords;
        if (capped) {
            char count[24];
            FormatToField(count, sizeof count, "%u", unsigned(MaxNetSentRecords));
            Log(HostLogError, "%s holds more than %s records: those after them are not read", name, count);
        } else if (size > 0 && size % (long long)sizeof r != 0) {
            Log(HostLogError, "%s ends in a cut record: it is taken off", name);
            if (HostFileTruncate(file.handle, size - size % (long long)sizeof r) != 0)
                Log(HostLogError, "can't mend %s (%s)", name, HostFileErrorText(HostFileLastError()));
        }
        return true;
    }
    bool Add(const NetSentRecord& r) {
        if (append.WriteAll(&r, sizeof r)) return true;
        char name[160];
        SentFileName(name, sizeof name);
        Log(HostLogError, "can't write %s (%s)", name, HostFileErrorText(HostFileLastError()));
        return false;
    }
    ~SentFile() {
        if (file.IsOpen()) HostFileUnlock(file.handle);
    }
};

// Sixteen serials a second: the MSGIDs of one board's lines never repeat
// within the eight years the 32 bits take to come round.
uint32_t SerialOfTime(int64_t t) { return uint32_t(uint64_t(t) * 16); }

// The serials of the lines whose packets were never written, in order.
std::vector<NetSentRecord> Waiting(const std::vector<NetSentRecord>& records) {
    std::vector<NetSentRecord> waiting;
    for (const NetSentRecord& r : records) {
        if (r.kind == NetSentToSend) waiting.push_back(r);
        else
            for (size_t i = 0; i < waiting.size(); i++)
                if (uint32_t(waiting[i].serial) == uint32_t(r.serial)) {
                    waiting.erase(waiting.begin() + long(i));
                    break;
                }
    }
    return waiting;
}

std::string OutboundPath(const char* name) {
    std::string path = NetRunPlan().outbound;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + name;
}

// The packet of r in the outbound under a name of its own: written under
// this process's temporary name, synced, renamed to a *.pkt no other has.
bool WritePacket(const NetSentRecord& r, char* written, size_t writtenSize) {
    OutgoingEcho e;
    e.from = NetRunPlan().self;
    e.to = NetRunPlan().uplink;
    e.password = NetRunPlan().password;
    e.area = NetRunPlan().area.c_str();
    e.toName = OnelinerToName;
    e.subject = OnelinerSubject;
    const int64_t when = int64_t(GetLe64(r.time));
    HostLocalTime(when, &e.local);
    const int64_t local = CivilSeconds(e.local.tm_year + 1900, e.local.tm_mon + 1, e.local.tm_mday, e.local.tm_hour,
                                       e.local.tm_min, e.local.tm_sec);
    e.zoneMinutes = int((local - when) / 60);
    e.serial = r.serial;
    const std::string tear = std::string("QAXLine ") + QaxVersion;
    e.tear = tear.c_str();
    e.origin = NetRunPlan().originName.c_str();
    char text[sizeof r.line.text];
    CopyBounded(text, sizeof text, r.line.text, sizeof r.line.text);
    const std::string pipes = AttrsToPipes(text, r.line.attr, strlen(text));
    char writer[sizeof r.line.writer];
    CopyBounded(writer, sizeof writer, r.line.writer, sizeof r.line.writer);
    e.fromName = writer;
    e.body = OnelinerBody(writer, NetRunPlan().source.c_str(), pipes.c_str());
    const std::vector<uint8_t> bytes = WriteEchoPacket(e);

    char tmpName[48];
    FormatToField(tmpName, sizeof tmpName, "qaxline-%lld.tmp", (long long)HostProcessId());
    const std::string tmp = OutboundPath(tmpName);
    HostFileRemove(tmp.c_str());   // a leftover of a process that had this id
    bool ok = false;
    int error = HostErrNone;
    {
        HostFile f(tmp.c_str(), HostOpenCreateNew);
        error = f.error;
        if (f.IsOpen()) {
            ok = f.WriteAll(bytes.data(), bytes.size()) && HostFileSync(f.handle) == 0;
            if (!ok) error = HostFileLastError();
            if (f.Close() != 0 && ok) ok = false, error = HostFileLastError();
        }
    }
    if (ok) {
        ok = false;
        for (uint32_t k = 0; k < 16 && !ok; k++) {
            char name[16];
            FormatToField(name, sizeof name, "%08x.pkt", unsigned(uint32_t(r.serial) ^ (k << 28)));
            const std::string target = OutboundPath(name);
            if (HostFileRenameNoReplace(tmp.c_str(), target.c_str(), &error) == 0) {
                ok = true;
                CopyToField(written, writtenSize, name);
                HostFileSyncDir(target.c_str());
            } else if (error != HostErrExists) {
                break;
            }
        }
    }
    if (!ok) {
        HostFileRemove(tmp.c_str());
        char serial[16];
        FormatToField(serial, sizeof serial, "%08x", unsigned(uint32_t(r.serial)));
        Log(HostLogError, "can't write the packet of line %s into NetOutbound %s (%s); it is sent later", serial,
            NetRunPlan().outbound.c_str(), HostFileErrorText(error));
    }
    return ok;
}

// False (logged) when NetTossCommand failed.
bool RunToss() {
    if (NetRunPlan().toss.empty()) return true;
    std::vector<const char*> argv;
    for (const std::string& w : NetRunPlan().toss) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    char why[256] = {};
    if (HostRunCommand(argv.data(), NetTossTimeoutMs, why, sizeof why) == 0) return true;
    Log(HostLogError, "NetTossCommand failed: %s; the packets wait in NetOutbound", why);
    return false;
}

// Whether one of this link's packets (8 hex digits, .pkt) is in NetOutbound.
void NotePacket(const char* name, void* context) {
    size_t n = 0;
    while (n < 8 && std::isxdigit(static_cast<unsigned char>(name[n]))) n++;
    if (n == 8 && std::strcmp(name + 8, ".pkt") == 0) *static_cast<bool*>(context) = true;
}


// The line noted as to be sent, under a serial of its own: false (logged)
// when it can't be.
bool NoteLine(SentFile* f, const OnelinerRecord& line, NetSentRecord* r) {
    std::vector<NetSentRecord> records;
    if (!f->Open(&records)) return false;
    uint32_t serial = SerialOfTime(HostTimeNow());
    for (const NetSentRecord& old : records)
        if (int32_t(uint32_t(old.serial) - serial) >= 0) serial = uint32_t(old.serial) + 1;
    *r = MakeRecord(NetSentToSend, serial, HostTimeNow(), &line);
    return f->Add(*r);
}

}  // namespace

void NetKeepLine(const OnelinerRecord& line) {
    if (!NetRunPlan().send) return;
    SentFile f;
    NetSentRecord r;
    if (NoteLine(&f, line, &r)) Log(HostLogInfo, "the line waits in QAXLINE.NET for the next run to send it");
}

void NetSendLine(const OnelinerRecord& line) {
    if (!NetRunPlan().send) return;
    NetSentRecord r;
    char written[16];
    {
        // Under one hold of the lock from the record to its packet: another
        // node's start, sending what waits, can't write this line's packet too.
        SentFile f;
        if (!NoteLine(&f, line, &r)) return;
        if (!WritePacket(r, written, sizeof written)) return;
        f.Add(MakeRecord(NetSentWritten, r.serial, HostTimeNow(), nullptr));
    }
    char serial[16];
    FormatToField(serial, sizeof serial, "%08x", unsigned(uint32_t(r.serial)));
    Log(HostLogInfo, "line %s written into NetOutbound as %s", serial, written);
    RunToss();
}

int NetSendWaiting(int* sent, bool tossWaiting, bool* tossFailed) {
    *sent = 0;
    if (tossFailed) *tossFailed = false;
    if (!NetRunPlan().send) return 0;
    // An empty record: nothing waits (a stat is all a start costs).
    char name[160];
    SentFileName(name, sizeof name);
    long long size = 0;
    int64_t mtime = 0;
    const bool nothingWaits = HostFileStat(name, &mtime, &size) != 0 || size == 0;
    size_t left = 0;
    if (!nothingWaits) {
        std::vector<NetSentRecord> records;
        SentFile f;
        if (!f.Open(&records)) return -1;
        std::vector<NetSentRecord> waiting = Waiting(records);
        left = waiting.size();
        for (const NetSentRecord& r : waiting) {
            char written[16];
            if (!WritePacket(r, written, sizeof written)) break;
            if (!f.Add(MakeRecord(NetSentWritten, r.serial, HostTimeNow(), nullptr))) break;
            left--;
            (*sent)++;
            char serial[16];
            FormatToField(serial, sizeof serial, "%08x", unsigned(uint32_t(r.serial)));
            Log(HostLogInfo, "line %s, waiting since an earlier run, written into NetOutbound as %s", serial, written);
        }
        // Once nothing waits and the clock has passed every serial given, the
        // record is emptied: a later serial can't meet an earlier one.
        const uint32_t now = SerialOfTime(HostTimeNow());
        // (Not while records were left unread: some of those may wait.)
        bool behind = left == 0 && !f.capped;
        for (const NetSentRecord& r : records) behind = behind && int32_t(now - uint32_t(r.serial)) > 0;
        if (behind && HostFileTruncate(f.file.handle, 0) != 0) {
            Log(HostLogError, "can't empty %s (%s)", name, HostFileErrorText(HostFileLastError()));
        }
    }
    // The toss runs once the file's lock is let go: another node's caller
    // who posts meanwhile does not wait for it.
    bool toss = *sent > 0;
    if (!toss && tossWaiting) HostFileList(NetRunPlan().outbound.c_str(), NotePacket, &toss);
    if (toss && !RunToss() && tossFailed) *tossFailed = true;
    return int(left);
}
