// The word censor over QAXLINE.CEN.
#pragma once

#include <cstdint>

#include "host/Host.h"

void CensorLine(char* line, TextAttr* attr);
int16_t CountVowels(const char* text);
void CutAtLineEnd(char* text);
