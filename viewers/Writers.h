// Who wrote each line of the wall, and when.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/Host.h"

void ShowWriters();

// A stored date, two digits each, day first or month first as the host's
// configuration orders them.
void PrintDate(uint8_t day, uint8_t month, uint8_t year);

// A writer's name from a stored field as it may be printed: at most width
// characters of a field that a damaged file may leave without its NUL, and
// control bytes (which the host would obey) as '?'. out holds width + 1.
void PrintableField(char* out, const char* field, size_t width);
