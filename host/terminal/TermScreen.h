// Screen files (NAME.ANS, else NAME.ASC) shown on the caller's terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/terminal/TermOutput.h"

// The length of a screen file's text: up to the DOS end-of-file byte 0x1A,
// and never including a SAUCE record (with its comment block) at the end.
size_t ScreenTextLength(const uint8_t* bytes, size_t n);

// Draws a screen file's text on out. In an ANSI file the escape sequences
// that draw (colours, cursor moves, erasing) are kept; any other sequence is
// dropped. CR and LF move the cursor; every other byte,
// control bytes included, is shown as its CP437 character.
void ScreenRender(TermOut* out, const uint8_t* bytes, size_t n, bool ansi);

// The largest screen file shown; real ones are a few KiB.
constexpr size_t ScreenMaxFileSize = 1 << 20;

// Reads the screen file at path into *bytes. Opened without blocking and
// taken only when it is a regular file of at most ScreenMaxFileSize bytes:
// a FIFO or a device put in its place must not hang the run. False when it
// is not, or can't be read.
bool ScreenReadFile(const std::string& path, std::string* bytes);

// Looks in dir for baseName.ANS, then baseName.ASC (names compared without
// regard to case). Sets *path and *ansi; false when neither is there or the
// name is not a plain file name.
bool ScreenFind(const std::string& dir, const char* baseName, std::string* path, bool* ansi);

// A screen file as the host shows one: looked for in dir (ScreenFind) and
// read (ScreenReadFile). 1 with its bytes; 0 when there is none, or when it
// can't be read: *problem then says so, for the log.
int ScreenLoad(const std::string& dir, const char* baseName, std::string* bytes, bool* ansi,
               std::string* problem);

// Draws a loaded screen file on out (its text only, ScreenTextLength), the
// plug-in's colour left as it was.
void ScreenDraw(TermOut* out, const std::string& bytes, bool ansi);
