// A statistics record for a test, field by field.
#pragma once

#include <cstdint>
#include <string>

#include "store/Stats.h"

namespace th {

inline StatRecord Stat(const std::string& writer, uint8_t day, uint8_t month, uint8_t year, uint8_t alt,
                       uint8_t kind) {
    StatRecord r{};
    CopyToField(r.writer, sizeof r.writer, writer.c_str());
    r.day = day;
    r.month = month;
    r.year = year;
    r.altChars = alt;
    r.postKind = kind;
    return r;
}

}  // namespace th
