// The sysop's Xtra menu: replace, delete with a reason, change the writer.
#pragma once

#include "host/Host.h"

constexpr int SelectAborted = 999;

void XtraMenu();
int SelectLine();
void ColorCodesToArrays(const char* source, char* textOut, TextAttr* attrOut);
