// Arbitrary bytes as QAXLINE.PST and QAXLINE.Q22 under any limits, and a post
// by any caller at any time: the records are read without a crash, the post
// is let through or refused (never failed for the records' sake), a refused
// one leaves the wall as it was, and the records file is always whole valid
// records, with the post's own when a limit needs it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

#include "config/Settings.h"
#include "fuzz/support/FuzzHost.h"
#include "store/Posts.h"
#include "store/Wall.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t numLines = in.ConsumeIntegralInRange<uint8_t>(1, 30);
    const uint8_t limits = in.ConsumeIntegral<uint8_t>();
    const uint16_t interval = in.ConsumeIntegral<uint16_t>();
    const uint16_t perDay = in.ConsumeIntegralInRange<uint16_t>(0, 30);
    const uint16_t share = in.ConsumeIntegralInRange<uint16_t>(0, 30);
    const int64_t clock = in.ConsumeIntegral<int64_t>();
    const std::string name = in.ConsumeRandomLengthString(40);
    const std::string address = in.ConsumeRandomLengthString(50);
    const std::string text = in.ConsumeRandomLengthString(80);
    const std::string q22 = in.ConsumeRandomLengthString(24 * 191 + 100);
    const std::string pst = in.ConsumeRemainingBytesAsString();

    fz::Reset();
    if (limits & 0x40) fz::SetTime(clock);
    std::memset(&gSettings, 0, sizeof gSettings);
    gSettings.NumLines = numLines;
    std::memset(&gGuard, 0, sizeof gGuard);
    gGuard.PostInterval = (limits & 1) ? interval : 0;
    gGuard.PostsPerDay = (limits & 2) ? perDay : 0;
    gGuard.WallShare = (limits & 4) ? share : 0;
    gGuard.NoDuplicates = (limits & 8) ? 1 : 0;
    BuildFileNames();
    ResetStore();
    if (limits & 0x10) fz::WriteFile("QAXLINE.Q22", q22);
    if (limits & 0x20) fz::WriteFile("QAXLINE.PST", pst);

    const Poster who = PosterOf(name.data(), name.size(), "", 0, address.c_str());
    FZ_CHECK(!fz::Run([] { LoadWall(); }));
    const std::string wallBefore = fz::ReadFile("QAXLINE.Q22");
    const std::string recordsBefore = fz::ReadFile("QAXLINE.PST");
    GuardCheck pre;
    FZ_CHECK(!fz::Run([&] { pre = PrecheckPoster(who); }));

    OnelinerRecord line{};
    CopyToField(line.text, sizeof line.text, text.c_str());
    CopyToField(line.writer, sizeof line.writer, name.c_str());
    SaveResult saved = SaveNothing;
    FZ_CHECK(!fz::Run([&] {
        PostGuardedLine(line, who);
        saved = CommitWall();
    }));
    FZ_CHECK(saved == SaveDone || saved == SaveRefused);

    const std::string records = fz::ReadFile("QAXLINE.PST");
    if (saved == SaveRefused) {
        FZ_CHECK(LastRefusal().verdict != GuardAdmit);
        FZ_CHECK(LastRefusal().waitSeconds >= 0);
        FZ_CHECK(fz::ReadFile("QAXLINE.Q22") == wallBefore);
        FZ_CHECK(records == recordsBefore);
    } else {
        const std::string wall = fz::ReadFile("QAXLINE.Q22");
        const int n = WallLines();
        FZ_CHECK(wall.size() == size_t(n) * sizeof(OnelinerRecord));
        FZ_CHECK(std::memcmp(wall.data() + (n - 1) * sizeof(OnelinerRecord), &line, sizeof line) == 0);
        if (GuardNeedsRecords(gGuard)) {
            FZ_CHECK(records.size() % sizeof(PostRecord) == 0);
            FZ_CHECK(records.size() / sizeof(PostRecord) <= MaxPostRecords);
            bool own = false;
            for (size_t at = 0; at < records.size(); at += sizeof(PostRecord)) {
                PostRecord r;
                std::memcpy(&r, records.data() + at, sizeof r);
                FZ_CHECK(PostRecordValid(r));
                own |= PostRecordLine(r) == LineFingerprint(line);
            }
            FZ_CHECK(own);
        } else {
            FZ_CHECK(records == recordsBefore);
        }
    }
    return 0;
}
