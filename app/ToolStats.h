// The statistics screen's figures as --stats writes them.
#pragma once

#include <cstdint>
#include <string>

#include "viewers/Statistics.h"

// The counters in the screen's order, each share of all lines in percent,
// then the most active writers; users is the number of users the share of
// writers is taken of (0: none).
std::string StatsText(const StatisticsFigures& figures, uint16_t users);
// The same as a JSON object; README.md describes it.
std::string StatsJson(const StatisticsFigures& figures, uint16_t users);
