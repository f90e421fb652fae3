// The store's run state and the names of its files.
#include "store/StoreState.h"

#include <cstring>
#include <memory>

#include "host/HostData.h"

StoreState gStore;

OnelinerRecord (&Wall)[WallCapacity] = gStore.wall.lines;
StatRecord& PendingStat = gStore.pendingStat;

char WallFileName[128];
char LockFileName[128];
char LockQueueFileName[128];
char StatsFileName[128];
char PostsFileName[128];

void ResetStore() {
    // Built anew in place, so that the names that refer into it stay valid;
    // the old one's destructor closes a lock file still open.
    std::destroy_at(&gStore);
    std::construct_at(&gStore);
}

void BuildFileNames() {
    const char* path = HostSystemPath();
    // A name cut to its buffer could name another file (the lock and the wall
    // would become one): with a path that long every name is left empty.
    if (std::strlen(path) + std::strlen("QAXLINE.Q22") >= sizeof WallFileName) {
        WallFileName[0] = LockFileName[0] = LockQueueFileName[0] = StatsFileName[0] = PostsFileName[0] = '\0';
        HostLog(HostLogError, "QAXLine : System path too long");
        return;
    }
    FormatToField(WallFileName, sizeof WallFileName, "%sQAXLINE.Q22", path);
    FormatToField(LockFileName, sizeof LockFileName, "%sQAXLINE.BSY", path);
    FormatToField(LockQueueFileName, sizeof LockQueueFileName, "%sQAXLINE.BSQ", path);
    FormatToField(StatsFileName, sizeof StatsFileName, "%sQAXLINE.STF", path);
    FormatToField(PostsFileName, sizeof PostsFileName, "%sQAXLINE.PST", path);
}
