// The sysop's Xtra menu: replace, delete with a reason, change the writer.
#pragma once

#include "host/Host.h"

constexpr int SelectAborted = 999;

// Told to the sysop when his change could not go into the wall file.
constexpr const char* ChangeNotSavedText = "@X0CThe change could not be saved on the wall.@X07 ";

// Until the sysop is done; the wall on screen and the row are left for the
// caller to draw again.
void XtraMenu();
int SelectLine();
void ColorCodesToArrays(const char* source, char* textOut, TextAttr* attrOut);
