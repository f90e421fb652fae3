#include "tests/config/ConfigTestUtil.h"

namespace cfg {

namespace {
const HostServices* gForward = nullptr;
HostServices gWrapped;

int RecordingLookup(const char* path, const char* key, char* buffer, int size) {
    Lookups().push_back({path, key, size});
    return gForward->readIniKey(path, key, buffer, size);
}

// Installs a copy of the current services that the caller may change.
HostServices* Wrap() {
    if (HostInstalledServices() != &gWrapped) {
        gForward = HostInstalledServices();
        gWrapped = *gForward;
        HostInstallServices(&gWrapped);
    }
    return &gWrapped;
}
}  // namespace

std::vector<Lookup>& Lookups() {
    static std::vector<Lookup> lookups;
    return lookups;
}

void RecordLookups() {
    Lookups().clear();
    Wrap()->readIniKey = RecordingLookup;
}

void SetLocalTime(void (*localTime)(int64_t, std::tm*)) { Wrap()->localTime = localTime; }

}  // namespace cfg
