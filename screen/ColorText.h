// Texts with @X colour codes, written to the caller.
#pragma once

#include <cstdint>

#include "host/Host.h"

// The TextAttr of the code "@X" hi lo.
TextAttr AttrFromCode(char hi, char lo);

void PrintColorCoded(const char* text);
void PrintColorCodedLine(const char* text);
int16_t VisibleLength(const char* text);
void ShowEnterPrompt(int16_t row, uint8_t centre);
