// File operations that count themselves and kill the process at the k-th:
// a crash at every point of a save, one point per forked child.
#pragma once

#include "host/Host.h"

namespace th {

// Wraps the installed host's file operations; killAt 0 only counts.
void InstallKillingOps(int killAt);
// The file operations made since InstallKillingOps.
int KilledOps();

}  // namespace th
