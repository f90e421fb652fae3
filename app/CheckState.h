// What the parts of the check share: the INI's key lines, the settings as a
// run reads them, and the findings so far.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/Check.h"
#include "config/NetSettings.h"
#include "config/Settings.h"

constexpr char CheckIniName[] = "QAXLINE.INI";

// A key line of the INI as its parser gives it.
struct CheckEntry {
    int line;
    std::string key, value;
};

struct CheckState {
    std::string dir;       // the system directory, with its final '/'
    std::string screens;   // where the screen files are looked for
    std::vector<CheckEntry> entries;
    std::map<std::string, size_t> first;   // a folded key name: the entry a run reads
    Settings block{};                      // the settings as a run reads them
    GuardSettings guard{};                 // the flood limits as a run reads them
    NetSettings net{};                     // the FTN link's keys as a run reads them
    std::map<std::string, std::string> looked;   // a key that is there: its value as looked up
    int64_t iniMtime = 0;
    std::vector<CheckFinding> ini, files;
};

// The line of the INI a key is read from; 0 when it is not there.
int LineOf(const CheckState& c, const char* key);
// The entry a key is read from, or null.
const CheckEntry* EntryOf(const CheckState& c, const char* key);

void IniFinding(CheckState& c, int line, bool error, std::string text);
void FileFinding(CheckState& c, std::string file, int line, bool error, std::string text);

// A value from a file as a finding quotes it: control bytes as '?'.
std::string Shown(std::string_view value);
// A line from a file as a finding quotes it: Shown, a long one cut, in quotes.
std::string Quoted(std::string_view text);
// Why a file operation failed, from its errno.
std::string ReasonOf(int errnoValue);

// Reads the INI's key lines into c.entries; false (*fatal says why) when
// there is none to look at.
bool ReadIni(CheckState& c, CheckFinding* fatal);
// The INI's keys and values as a run reads them (c.block, c.guard).
void CheckIni(CheckState& c);

// The screen: the wall's rows and columns, the editor's limits, the menus on
// the menu row and the texts drawn on rows of their own. Runs with gSettings
// holding the block.
void CheckLayout(CheckState& c);

// The files beside the INI: the censor's words, the screen files, the
// compiled copy, and who may write the directory. Runs with the host open.
void CheckFiles(CheckState& c);

// The FTN link's keys, and the outbound and message base they name.
void CheckNet(CheckState& c);

// Whether a run may use path (bits: 4 read, 2 write, 1 search) as the user
// who runs the check, and when that is root, as the owner of the system
// directory, as whom the BBS runs it; else why not ("can't be read by ...").
// A path that is not there is no finding.
bool RunMayUse(const CheckState& c, const std::string& path, unsigned bits, std::string* why);
