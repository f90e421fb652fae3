// What --export needs besides the wall's text: the SAUCE record of an ANSI
// file, and a file put in place whole.
#pragma once

#include <ctime>
#include <string>

// The bytes of an ANSI screen (80 columns, 24 rows, CP437 and escape
// sequences) as a .ANS file: the DOS end-of-file byte and a SAUCE record,
// dated date, after them.
std::string AnsiFile(const std::string& screen, const std::tm& date);

// Writes bytes to path as a whole: to a temporary name beside it, synced,
// then renamed over it (so a reader sees the old file or the new one, never
// a part), with the old file's mode when there was one. False with the
// reason in *error; nothing is left behind then.
bool WriteWhole(const std::string& path, const std::string& bytes, std::string* error);
