// The statistics graph over QLSTATS.
#pragma once

#include <cstdint>

void ShowStatistics();
void PrintPercent(uint16_t value);
