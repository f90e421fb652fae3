// Arbitrary bytes as QAXLINE.BAN and as a caller's name and address: the list
// is read without a crash, every entry is one of its lines, a network holds
// its own address, a name pattern without wildcards matches itself, and every
// line skipped is reported with a reason.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

#include "config/BanList.h"
#include "fuzz/support/FuzzHost.h"

namespace {

struct Reports {
    int count = 0;
    int lastLine = 0;
    bool ordered = true;
};

void Report(int line, const char* why, const char* text, void* context) {
    auto& r = *static_cast<Reports*>(context);
    FZ_CHECK(why && why[0] != '\0');
    FZ_CHECK(text && std::strlen(text) < 64);
    r.ordered &= line > r.lastLine;
    r.lastLine = line;
    ++r.count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string name = in.ConsumeRandomLengthString(40);
    const std::string address = in.ConsumeRandomLengthString(60);
    const std::string file = in.ConsumeRemainingBytesAsString();

    fz::Reset();
    fz::WriteFile("QAXLINE.BAN", file);
    BanList list;
    Reports reports;
    FZ_CHECK(!fz::Run([&] { FZ_CHECK(ReadBanList(&list, Report, &reports)); }));
    FZ_CHECK(reports.ordered);

    size_t lines = 1;
    for (char c : file) lines += c == '\n';
    FZ_CHECK(list.entries.size() + size_t(reports.count) <= lines);
    int previous = 0;
    for (const BanEntry& e : list.entries) {
        FZ_CHECK(e.line > previous && size_t(e.line) <= lines);
        previous = e.line;
        if (e.kind == BanNetwork) {
            FZ_CHECK(e.net.family == NetIpv4 || e.net.family == NetIpv6);
            FZ_CHECK(e.bits <= (e.net.family == NetIpv4 ? 32 : 128));
            FZ_CHECK(InNetwork(e.net, e.net, e.bits));
        } else {
            const size_t n = strnlen(e.pattern, sizeof e.pattern);
            FZ_CHECK(n > 0 && n < sizeof e.pattern);
            if (!std::strpbrk(e.pattern, "*?")) FZ_CHECK(NameMatches(e.pattern, e.pattern));
            char star[FoldedNameSize + 1];
            FormatToField(star, sizeof star, "%s*", e.pattern);
            if (!std::strchr(e.pattern, '?')) FZ_CHECK(NameMatches(star, e.pattern));
        }
    }

    // Any caller is judged without a crash; one that matches names the entry.
    const Poster who = PosterOf(name.data(), name.size(), "", 0, address.c_str());
    FZ_CHECK(strnlen(who.name, sizeof who.name) < sizeof who.name);
    const BanEntry* ban = FindBan(list, who);
    if (ban) FZ_CHECK(ban >= list.entries.data() && ban < list.entries.data() + list.entries.size());
    NetAddress parsed;
    if (ParseIpAddress(address.data(), address.size(), &parsed))
        FZ_CHECK(parsed.family == NetIpv4 || parsed.family == NetIpv6);
    return 0;
}
