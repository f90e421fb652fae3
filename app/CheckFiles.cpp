// qaxline --check: the files beside QAXLINE.INI, as a run would find them.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "app/CheckState.h"
#include "editor/Censor.h"
#include "host/cli/CliHost.h"
#include "host/terminal/TermScreen.h"

namespace {

constexpr char kCensorName[] = "QAXLINE.CEN";
constexpr char kCacheName[] = "QAXLINE.BCF";

std::string Num(long long n) { return std::to_string(n); }

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// One line of the word file: its text and the words the censor takes from it.
struct WordFileLine {
    int number = 1;
    std::string text;
    std::vector<std::string> words;
};

struct CensorTally {
    int words = 0;        // taken so far
    int beyond = 0;       // words after the last one the censor reads
    int beyondLine = 0;   // where the first of them is
    std::string beyondWord;
};

void CheckCensorLine(CheckState& c, const WordFileLine& l, CensorTally* tally) {
    if (l.words.size() > 1) {
        // The pieces of a line of any length, told in a line of a few.
        constexpr size_t kListed = 4;
        const size_t listed = std::min(l.words.size(), kListed);
        const size_t more = l.words.size() - listed;
        std::string pieces;
        for (size_t i = 0; i < listed; ++i)
            pieces += std::string(i == 0 ? "" : i + 1 == listed && more == 0 ? " and " : ", ") + "'" +
                      Shown(l.words[i]) + "'";
        if (more > 0) pieces += " and " + Num(long(more)) + " pieces more";
        FileFinding(c, kCensorName, l.number, false,
                    Quoted(l.text) + " is " + Num(long(l.text.size())) + " characters long, more than the " +
                        Num(CensorPieceChars) + " of a word the censor reads: it looks for " + pieces + " instead");
    }
    if (!l.text.empty() && l.text.find_first_not_of(" \t") == std::string::npos)
        FileFinding(c, kCensorName, l.number, false,
                    "a line of blanks only, which the censor takes as a word: blanks in posted lines are censored");
    else if (!l.words.empty() && (IsBlank(l.text.front()) || IsBlank(l.text.back())))
        FileFinding(c, kCensorName, l.number, false,
                    Quoted(l.text) + " has blanks at its ends, which the censor takes as part of the word");
    for (const std::string& w : l.words) {
        if (++tally->words <= CensorMaxWords) continue;
        if (tally->beyond++ == 0) {
            tally->beyondLine = l.number;
            tally->beyondWord = w;
        }
    }
}

// The word file read piece by piece as the censor reads it, line by line
// for what it says of each.
void ReadCensor(CheckState& c, const HostFile& file) {
    CensorTally tally;
    WordFileLine line;
    auto finish = [&] {
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        CheckCensorLine(c, line, &tally);
        line = WordFileLine{line.number + 1, {}, {}};
    };
    ForEachCensorPiece(file, [&](const char* piece, size_t length) {
        char word[CensorPieceChars + 1];
        if (CensorWord(piece, word)) line.words.push_back(word);
        const bool ends = piece[length - 1] == '\n';
        line.text.append(piece, ends ? length - 1 : length);
        if (ends) finish();
        return true;
    });
    if (!line.text.empty()) finish();
    if (tally.beyond > 0)
        FileFinding(c, kCensorName, tally.beyondLine, false,
                    "the censor reads only the first " + Num(CensorMaxWords) + " words: '" + Shown(tally.beyondWord) +
                        "'" + (tally.beyond > 1 ? " and the " + Num(tally.beyond - 1) + " after it are" : " is") +
                        " never looked for");
}

void CheckCensor(CheckState& c) {
    const std::string path = c.dir + kCensorName;
    std::string ignored;
    CliHostRun(
        [&] {
            HostFile file(path.c_str(), HostOpenRead);
            if (file.IsOpen()) {
                const long long size = HostFileSize(file.handle);
                if (size > CensorMaxBytes)
                    FileFinding(c, kCensorName, 0, false,
                                Num(size) + " bytes, more than the 1 MiB a word list may have: a run reads only its "
                                            "first 1 MiB (and logs it)");
                ReadCensor(c, file);
            } else if (file.error != HostErrNotFound) {
                FileFinding(c, kCensorName, 0, false,
                            std::string("can't be read (") + HostFileErrorText(file.error) + "): no word is censored");
            } else if (c.block.CensorMode > 0) {
                IniFinding(c, LineOf(c, "CensorMode"), false,
                           "CensorMode " + Num(c.block.CensorMode) + ", but there is no QAXLINE.CEN: no word is censored");
            }
        },
        &ignored);
}

// A screen file looked for as the terminal host looks for it, and taken
// only as it takes it.
void CheckScreenFile(CheckState& c, const char* base, const std::string& drawn) {
    std::string path;
    bool ansi = false;
    const std::string blank = drawn + " on a blank screen";
    if (!ScreenFind(c.screens, base, &path, &ansi)) {
        FileFinding(c, base, 0, false,
                    std::string("neither ") + base + ".ANS nor " + base + ".ASC is in " + c.screens + ": " + blank);
        return;
    }
    const std::string name = path.substr(path.find_last_of('/') + 1);
    struct stat st;
    std::string why;
    if (::stat(path.c_str(), &st) != 0) why = "can't be looked at (" + ReasonOf(errno) + ")";
    else if (S_ISDIR(st.st_mode)) why = "a directory, not a screen file";
    else if (!S_ISREG(st.st_mode)) why = "not a regular file";
    else if (size_t(st.st_size) > ScreenMaxFileSize)
        why = Num(st.st_size) + " bytes, more than the 1 MiB a screen file may have";
    else if (::access(path.c_str(), R_OK) != 0) why = "can't be read (" + ReasonOf(errno) + ")";
    if (!why.empty()) FileFinding(c, name, 0, false, why + ": it is passed over (and logged), and " + blank);
}

std::string Stamp(uint16_t date, uint16_t time) {
    char text[32];
    FormatToField(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9), (date >> 5) & 15, date & 31,
                  time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return text;
}

// The compiled copy a run would use instead of this INI.
void CheckCache(CheckState& c) {
    const std::string path = c.dir + kCacheName;
    Settings cache{};
    int error = HostErrNone;
    uint16_t date = 0, time = 0;
    std::string ignored;
    CliHostRun(
        [&] {
            ReadSettingsCache(path.c_str(), &cache, &error);
            DosStamps(c.iniMtime, &date, &time);
        },
        &ignored);
    if (error == HostErrNotFound) return;
    if (error != HostErrNone) {
        FileFinding(c, kCacheName, 0, false,
                    std::string("can't be read (") + HostFileErrorText(error) + "): each run compiles QAXLINE.INI again");
        return;
    }
    // A stale copy is compiled again by the next run; one of the INI's own
    // stamps was compiled from it.
    if (SettingsCacheStale(cache, date, time) || (cache.IniDate == date && cache.IniTime == time)) return;
    FileFinding(c, kCacheName, 0, true,
                "compiled from a QAXLINE.INI of " + Stamp(cache.IniDate, cache.IniTime) + ", newer than this one (" +
                    Stamp(date, time) + "): QAXLINE.INI will be ignored until QAXLINE.BCF is deleted");
}

std::string UserName(uid_t uid) {
    if (const passwd* pw = getpwuid(uid)) return pw->pw_name;
    return "uid " + Num(uid);
}

// The groups a user is in, by the system's group list.
std::vector<gid_t> GroupsOf(uid_t uid) {
    const passwd* pw = getpwuid(uid);
    if (!pw) return {};
    const std::string name = pw->pw_name;
    const gid_t primary = pw->pw_gid;
    int n = 64;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    if (getgrouplist(name.c_str(), primary, groups.data(), &n) < 0) {
        groups.resize(size_t(n));
        if (getgrouplist(name.c_str(), primary, groups.data(), &n) < 0) return {primary};
    }
    groups.resize(size_t(n));
    return groups;
}

// Whether uid may do what the bits give (read 4, write 2, search 1) to a file
// of this stat, by its permission bits.
bool BitsAllow(const struct stat& st, uid_t uid, const std::vector<gid_t>& groups, unsigned bits) {
    int shift = 0;
    if (st.st_uid == uid) shift = 6;
    else if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end()) shift = 3;
    return ((st.st_mode >> shift) & bits) == bits;
}

// What a run needs of the directory and of each file in it that is there.
struct Need {
    const char* name;   // "" for the directory itself
    unsigned bits;      // 4 read, 2 write, 1 search
    bool error;
    const char* otherwise;
};
const Need kNeeds[] = {
    {"", 2 | 1, true, "no line can be saved to the wall (its lock and its new copy are made there)"},
    {"QAXLINE.INI", 4, true, "a run stops with \"Configuration error (QAXLINE.INI)\""},
    {"QAXLINE.Q22", 4, true, "a run shows an empty wall and saves nothing to it"},
    {"QAXLINE.STF", 2, false, "the statistics miss every line posted"},
    {"QAXLINE.BCF", 2, false, "each run compiles QAXLINE.INI again"},
    {"QAXLINE.CEN", 4, false, "no word is censored"},
    {"QAXLINE.LOG", 2, false, "the log's lines go to the system's log instead"},
};

void CheckAccess(CheckState& c) {
    for (const Need& need : kNeeds) {
        const std::string path = c.dir + need.name;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) continue;
        std::string why;
        if (!RunMayUse(c, path, need.bits, &why))
            FileFinding(c, *need.name ? need.name : c.dir, 0, need.error,
                        std::string(*need.name ? "" : "the system directory ") + why + ": " + need.otherwise);
    }
}

}  // namespace

bool RunMayUse(const CheckState& c, const std::string& path, unsigned bits, std::string* why) {
    struct stat dirStat, st;
    if (::stat(c.dir.c_str(), &dirStat) != 0 || ::stat(path.c_str(), &st) != 0) return true;
    const uid_t me = geteuid();
    const uid_t owner = dirStat.st_uid;
    const char* verb = bits & 2 ? "written" : "read";
    const int mode = (bits & 4 ? R_OK : 0) | (bits & 2 ? W_OK : 0) | (bits & 1 ? X_OK : 0);
    if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) != 0) {
        *why = std::string("can't be ") + verb + " by " + UserName(me) + ", who runs this check (" + ReasonOf(errno) +
               ")";
        return false;
    }
    // Root may use anything, so a run as root says nothing of the runs the
    // BBS makes; those are taken to run as the directory's owner.
    if (me == 0 && owner != 0 && !BitsAllow(st, owner, GroupsOf(owner), bits)) {
        *why = std::string("can't be ") + verb + " by " + UserName(owner) +
               ", the owner of the system directory (by its permissions)";
        return false;
    }
    return true;
}

void CheckFiles(CheckState& c) {
    CheckCensor(c);
    CheckScreenFile(c, "QLMAIN", "the wall is drawn");
    CheckScreenFile(c, "QLSTATS", "the statistics are drawn");
    CheckCache(c);
    CheckAccess(c);
}
