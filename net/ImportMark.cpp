// How far the FTN link has read the tosser's area: QAXLINE.NIM, its
// high-water mark and the digests of the messages it took.
#include "net/ImportMark.h"

#include <cstring>

#include "host/HostData.h"
#include "net/NetRun.h"
#include "store/LockedWrite.h"

void ImportFileName(char* out, size_t size, const char* ext) {
    FormatToField(out, size, "%sQAXLINE.%s", HostSystemPath(), ext);
}

namespace {

uint32_t CheckOf(const NetImportHeader& h, const std::vector<uint64_t>& digests) {
    std::vector<uint8_t> bytes(sizeof h - 8 + digests.size() * 8);
    memcpy(bytes.data(), reinterpret_cast<const uint8_t*>(&h) + 8, sizeof h - 8);
    for (size_t i = 0; i < digests.size(); i++) PutLe64(bytes.data() + sizeof h - 8 + i * 8, digests[i]);
    return uint32_t(Fnv1a64(bytes.data(), bytes.size()));
}

}  // namespace

ImportMark ReadImportMark() {
    ImportMark s;
    char name[160];
    ImportFileName(name, sizeof name, "NIM");
    HostFile f(name, HostOpenRead);
    if (!f.IsOpen() || !f.ReadAll(&s.header, sizeof s.header)) return s;
    const uint32_t count = s.header.count;
    if (memcmp(s.header.mark, "QXI1", 4) != 0 || count > NetImportDigests) return s;
    std::vector<uint8_t> bytes(size_t(count) * 8);
    if (count > 0 && !f.ReadAll(bytes.data(), bytes.size())) return s;
    for (uint32_t i = 0; i < count; i++) s.digests.push_back(GetLe64(bytes.data() + i * 8));
    s.valid = uint32_t(s.header.check) == CheckOf(s.header, s.digests);
    if (!s.valid) s.digests.clear();
    return s;
}

bool ImportMarkUnchanged(const NetPlan& plan) {
    char name[160];
    ImportFileName(name, sizeof name, "NIM");
    NetImportHeader h;
    {
        HostFile f(name, HostOpenRead);
        if (!f.IsOpen() || !f.ReadAll(&h, sizeof h) || memcmp(h.mark, "QXI1", 4) != 0) return false;
    }
    if (h.kind != 1 && h.kind != 2) return false;
    const std::string watched = h.kind == 1 ? plan.base + ".jdx" : plan.base;
    HostFileInfo info;
    if (HostFileInfoOf(watched.c_str(), true, &info) != 0) return false;
    const uint64_t mtime = uint64_t(info.mtime) * 1000000000ull + uint64_t(info.mtimeNs);
    const uint64_t size = h.kind == 1 ? uint64_t(info.size) : 0;
    return GetLe64(h.indexSize) == size && GetLe64(h.indexMtime) == mtime && GetLe64(h.indexInode) == info.inode;
}

bool WriteImportMark(ImportMark& s) {
    if (s.digests.size() > NetImportDigests) s.digests.erase(s.digests.begin(), s.digests.end() - NetImportDigests);
    memcpy(s.header.mark, "QXI1", 4);
    s.header.count = uint32_t(s.digests.size());
    s.header.check = CheckOf(s.header, s.digests);
    std::vector<uint8_t> bytes(sizeof s.header + s.digests.size() * 8);
    memcpy(bytes.data(), &s.header, sizeof s.header);
    for (size_t i = 0; i < s.digests.size(); i++) PutLe64(bytes.data() + sizeof s.header + i * 8, s.digests[i]);
    char name[160];
    ImportFileName(name, sizeof name, "NIM");
    // Under the import's own lock (QAXLINE.NIL): written as the store writes
    // its files, keeping the old one's mode and owner.
    int error = HostErrNone;
    const LockedWriteResult written = ReplaceFile(name, bytes.data(), bytes.size(), &error, nullptr);
    const bool ok = written == LockedWritten || written == LockedWrittenUnsynced;
    if (!ok) {
        char text[256];
        FormatToField(text, sizeof text, "can't write %s (%s): the messages read may be read again", name,
                      HostFileErrorText(error));
        NetLog(HostLogError, text);
    }
    return ok;
}
