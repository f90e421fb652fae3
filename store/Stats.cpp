// The statistics log QAXLINE.STF: one 31-byte record appended per post.
#include "store/Stats.h"

#include "host/Host.h"
#include "store/Wall.h"

namespace {

// Cuts a partial record (a torn append) off the end, so every later record
// is read in step. Returns false when the file's size can't be had.
bool CutPartialTail(int handle) {
    long long size = HostFileSize(handle);
    if (size < 0) return false;
    long long whole = size - size % static_cast<long long>(sizeof(StatRecord));
    if (whole == size) return true;
    if (HostFileTruncate(handle, whole) != 0) return false;
    HostLog(0, "QAXLine : Cut a partial record off QAXLINE.STF");
    return true;
}

}  // namespace

void LogStatsFileError(const char* what, int error) {
    char msg[160];
    FormatToField(msg, sizeof msg, "QAXLine : Can't %s QAXLINE.STF (%s)", what, HostFileErrorText(error));
    HostLog(HostLogError, msg);
}

void AppendStatRecord() {
    HostFile f(StatsFileName, HostOpenAppend);
    if (!f.IsOpen()) {
        LogStatsFileError("append to", f.error);
        return;
    }
    // The lock keeps another node's append out while the tail is looked at
    // and cut; without it a partial tail could be a neighbour's write in
    // progress, so it is left alone and the record still appended.
    bool locked = HostFileLock(f.handle) == 0;
    if (locked) CutPartialTail(f.handle);
    long n = HostFileWrite(f.handle, &PendingStat, sizeof PendingStat);
    if (n != long(sizeof PendingStat)) LogStatsFileError("append to", n < 0 ? HostFileLastError() : HostErrNoSpace);
    // A failed write may still have left some of its bytes.
    if (locked && n != long(sizeof PendingStat)) CutPartialTail(f.handle);
    if (locked) HostFileUnlock(f.handle);
}
