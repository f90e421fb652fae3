// How far the FTN link has read the tosser's area: QAXLINE.NIM (its layout
// is NetImportHeader), read and replaced whole under a temporary name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/NetConfig.h"
#include "net/Receive.h"

struct ImportMark {
    NetImportHeader header{};
    std::vector<uint64_t> digests;
    bool valid = false;   // read whole, its check right
};

// The name of QAXLINE.<ext> in the system directory (NIM, NIL).
void ImportFileName(char* out, size_t size, const char* ext);
// QAXLINE.NIM as the last import left it (not valid when missing or damaged).
ImportMark ReadImportMark();
// Whether the area's index is as the last import left it, from the head of
// QAXLINE.NIM and a stat, without the lock (what is seen as changed is
// looked at again under it).
bool ImportMarkUnchanged(const NetPlan& plan);
// Replaces QAXLINE.NIM with s (its newest digests kept); false, logged, when
// it can't be written.
bool WriteImportMark(ImportMark& s);
