// qaxline --init: a new system directory, made from the sample board.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The sample board's possible places, in the order they are tried: beside
// the binary (../share/qaxline/board from its folder: the build tree's copy,
// or an install moved elsewhere), then installDir, where the build said it
// goes. A place is listed once.
std::vector<std::string> SampleBoardDirs(const std::string& binaryPath, const std::string& installDir);

// The running binary's path (/proc/self/exe), or "" when it can't be told.
std::string BinaryPath();

// Makes dir (when it is missing) a system directory: copies each regular
// file of the first of boardDirs that is a directory, unless dir already
// holds one of that name, which is kept. New files get the mode the umask
// gives; run as root, they get dir's owner and group. Says on out, one line
// for each file, which it copied and which it kept. 0 when done; 3, with a
// one-line reason on err, when no board is found or dir can't be made or
// written (a file half written is removed).
int InitSystemDir(const std::string& dir, const std::vector<std::string>& boardDirs, std::FILE* out,
                  std::FILE* err);
