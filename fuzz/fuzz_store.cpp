// Arbitrary bytes as QAXLINE.Q22, QAXLINE.Q21 and QAXLINE.STF (and maybe a
// lock file of any age) under any NumLines: the load holds at most the wall's
// capacity, a post's save writes exactly WallLines() whole records with the
// posted line at the bottom (a wall of no lines saves as an empty file), and the
// statistics log gets the post's record and stays a whole number of records.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

#include "config/Settings.h"
#include "fuzz/support/FuzzHost.h"
#include "store/Stats.h"
#include "store/Wall.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t numLines = in.ConsumeIntegral<uint8_t>();
    const uint8_t files = in.ConsumeIntegral<uint8_t>();
    const int lockAge = int(in.ConsumeIntegralInRange<int>(-40, 80));
    const int changeAt = in.ConsumeIntegralInRange<int>(-1, 30);
    std::string q22 = in.ConsumeRandomLengthString(24 * 191 + 400);
    std::string q21 = in.ConsumeRandomLengthString(24 * 186 + 400);
    std::string stf = in.ConsumeRemainingBytesAsString();

    fz::Reset();
    std::memset(&gSettings, 0, sizeof gSettings);
    gSettings.NumLines = numLines;
    BuildFileNames();
    ResetStore();
    if (files & 1) fz::WriteFile("QAXLINE.Q22", q22);
    if (files & 2) fz::WriteFile("QAXLINE.Q21", q21);
    if (files & 4) fz::WriteFile("QAXLINE.STF", stf);
    if (files & 8) {
        fz::WriteFile("QAXLINE.BSY", "QAX");
        fz::SetMtime("QAXLINE.BSY", HostTimeNow() - lockAge);
    }

    const int n = WallLines();
    const size_t record = sizeof(OnelinerRecord);
    FZ_CHECK(n <= WallCapacity);
    FZ_CHECK(!fz::Run([] { LoadWall(); }));
    for (int i = n; i < WallCapacity; ++i) {
        static const OnelinerRecord zero{};
        FZ_CHECK(std::memcmp(&Wall[i], &zero, record) == 0);
    }
    if (files & 1) FZ_CHECK(fz::ReadFile("QAXLINE.Q22") == q22);   // loading never writes it
    else if (files & 2) FZ_CHECK(fz::ReadFile("QAXLINE.Q22").size() == size_t(n) * record);

    // A sysop change and a post as the posting flow makes it, then the save
    // that commits it; the statistics record follows the wall.
    const std::string statsBefore = fz::ReadFile("QAXLINE.STF");
    if (changeAt >= 0 && changeAt < n) {
        OnelinerRecord changed = Wall[changeAt];
        CopyToField(changed.writer, sizeof changed.writer, "Sysop");
        ChangeLine(changeAt, changed);
    }
    OnelinerRecord line{};
    CopyToField(line.text, sizeof line.text, "posted");
    CopyToField(line.writer, sizeof line.writer, "Fuzz Caller");
    line.day = 5;
    CopyToField(PendingStat.writer, sizeof PendingStat.writer, "Fuzz Caller");
    FZ_CHECK(!fz::Run([&line] {
        PostLine(line);
        QueueStatRecord();
        CommitWall();
    }));
    // A wall of no lines saves as an empty file.
    std::string saved = fz::ReadFile("QAXLINE.Q22");
    FZ_CHECK(saved.size() == size_t(n) * record);
    if (n > 0) {
        FZ_CHECK(std::memcmp(saved.data() + (n - 1) * record, &line, record) == 0);
        FZ_CHECK(std::memcmp(saved.data(), Wall, saved.size()) == 0);
    }
    FZ_CHECK(fz::ReadFile("QAXLINE.BSY").empty());

    std::string after = fz::ReadFile("QAXLINE.STF");
    FZ_CHECK(after.size() % sizeof(StatRecord) == 0);
    FZ_CHECK(after.size() == statsBefore.size() - statsBefore.size() % sizeof(StatRecord) + sizeof(StatRecord));
    FZ_CHECK(std::memcmp(after.data() + after.size() - sizeof(StatRecord), &PendingStat, sizeof(StatRecord)) == 0);
    return 0;
}
