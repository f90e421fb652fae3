// Kept apart so that tests of single folders link without the whole plug-in.
#include "tests/support/TestHost.h"

namespace th {

bool RunPlugin() {
    try {
        PluginMain(0, nullptr);
        ADD_FAILURE() << "PluginMain came back without HostReturn";
        return false;
    } catch (const Returned&) {
    }
    return true;
}

}  // namespace th
