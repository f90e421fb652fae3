// qaxline --check: the INI's keys and values, read as a run reads them.
#include "app/CheckState.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/HostData.h"
#include "host/cli/CliHost.h"
#include "host/posix/IniFile.h"
#include "config/BanList.h"
#include "screen/ColorText.h"

namespace {

using Kind = SettingKind;

std::string Num(long long n) { return std::to_string(n); }

// The edit distance of two names, compared as the INI compares them.
size_t Distance(std::string_view a, std::string_view b) {
    const std::string x = IniFoldKey(a), y = IniFoldKey(b);
    std::vector<size_t> row(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= x.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= y.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

// Every key a run looks up, in the order it looks them up.
std::vector<const SettingKey*> AllKeys() {
    std::vector<const SettingKey*> keys;
    for (const SettingKey& k : SettingKeys()) keys.push_back(&k);
    for (const SettingKey& k : FadeColorKeys()) keys.push_back(&k);
    for (const SettingKey& k : ExtendedSettingKeys()) keys.push_back(&k);
    for (const SettingKey& k : NetSettingKeys()) keys.push_back(&k);
    return keys;
}

// The flood limits' keys point into their own block, not the settings.
bool IsExtended(const SettingKey& k) {
    const auto extended = ExtendedSettingKeys();
    return !extended.empty() && &k >= &extended.front() && &k <= &extended.back();
}

uint8_t* BlockOf(CheckState& c, const SettingKey& k) {
    const auto net = NetSettingKeys();
    if (&k >= &net.front() && &k <= &net.back()) return reinterpret_cast<uint8_t*>(&c.net);
    return IsExtended(k) ? reinterpret_cast<uint8_t*>(&c.guard) : reinterpret_cast<uint8_t*>(&c.block);
}

// The known key nearest to an unknown name, when one is near enough to be
// what was meant: a slip of a letter or two.
const char* Nearest(std::string_view name) {
    const size_t allowed = std::max<size_t>(1, std::min<size_t>(3, name.size() / 4));
    const char* best = nullptr;
    size_t bestDistance = allowed + 1;
    for (const SettingKey* k : AllKeys()) {
        size_t d = Distance(name, k->name);
        if (d < bestDistance) best = k->name, bestDistance = d;
    }
    return best;
}

void CheckKeys(CheckState& c) {
    std::map<std::string, const SettingKey*> known;
    for (const SettingKey* k : AllKeys()) known[IniFoldKey(k->name)] = k;
    for (size_t i = 0; i < c.entries.size(); ++i) {
        const CheckEntry& e = c.entries[i];
        const std::string folded = IniFoldKey(e.key);
        auto k = known.find(folded);
        if (k == known.end()) {
            const char* near = Nearest(e.key);
            IniFinding(c, e.line, false,
                       "unknown key " + Shown(e.key) + ", ignored" + (near ? std::string(" (did you mean ") + near + "?)" : ""));
            continue;
        }
        auto [at, fresh] = c.first.emplace(folded, i);
        if (!fresh)
            IniFinding(c, e.line, false,
                       std::string(k->second->name) + " again: the first one, line " + Num(c.entries[at->second].line) +
                           ", is the one read");
    }
}

// The settings as a run reads them, key by key, with the run's lookup and
// conversion; unlike a run, the reading goes on past a missing required key.
void ReadBlock(CheckState& c) {
    const std::string iniName = c.dir + CheckIniName;
    std::string ignored;
    CliHostRun(
        [&] {
            for (const SettingKey* k : AllKeys()) {
                char value[256] = {};
                bool found = LookupSettingValue(iniName.c_str(), *k, value);
                StoreSettingValue(*k, found, value, BlockOf(c, *k));
                if (found) c.looked[k->name] = value;
            }
        },
        &ignored);
}

// The required keys that are missing, the palette's in one finding: its
// missing keys as runs ("FadeColor[0][0] to FadeColor[7][3]").
void CheckRequired(CheckState& c) {
    const std::string stops = " missing: a run stops with \"Configuration error (QAXLINE.INI)\"";
    if (!c.looked.count("NumLines")) IniFinding(c, 0, true, "the required key NumLines is" + stops);
    const auto fade = FadeColorKeys();
    std::vector<std::string> runs;
    size_t missing = 0;
    for (size_t i = 0; i < fade.size(); ++i) {
        if (c.looked.count(fade[i].name)) continue;
        size_t last = i;
        while (last + 1 < fade.size() && !c.looked.count(fade[last + 1].name)) ++last;
        runs.push_back(std::string(fade[i].name) + (last == i ? "" : std::string(" to ") + fade[last].name));
        missing += last - i + 1;
        i = last;
    }
    if (runs.empty()) return;
    std::string keys;
    for (size_t i = 0; i < runs.size(); ++i)
        keys += (i == 0 ? "" : i + 1 == runs.size() ? " and " : ", ") + runs[i];
    IniFinding(c, 0, true,
               std::string(missing == 1 ? "the required key " : "the required keys ") + keys +
                   (missing == 1 ? " is" : " are") + stops);
}

// A number as written: an optional sign and digits, nothing else. One of
// more digits than any field holds stays above what any field reads.
bool PlainNumber(std::string_view v, long long* n) {
    constexpr long long kHuge = 1000000000000LL;
    size_t i = v.size() > 0 && (v[0] == '+' || v[0] == '-') ? 1 : 0;
    if (i == v.size()) return false;
    long long value = 0;
    for (size_t k = i; k < v.size(); ++k) {
        if (v[k] < '0' || v[k] > '9') return false;
        if (value < kHuge) value = value * 10 + (v[k] - '0');
    }
    *n = v[0] == '-' ? -value : value;
    return true;
}

const uint8_t* Field(const CheckState& c, const SettingKey& k) {
    return BlockOf(const_cast<CheckState&>(c), k) + k.offset;
}

long long NumberRead(const CheckState& c, const SettingKey& k) {
    const uint8_t* f = Field(c, k);
    return k.kind == Kind::Num16 ? f[0] | (f[1] << 8) : f[0];
}

// What AltCharSet's value makes of the posted lines.
std::string AltCharSetMeaning(long long n) {
    return n == 0 ? ", and 0 converts no line" : n == 1 ? ", and 1 converts every line" : "";
}

void CheckNumber(CheckState& c, const SettingKey& k, const CheckEntry& e, std::string_view looked) {
    const long long read = NumberRead(c, k);
    std::string reads = "it reads as " + Num(read);
    if (std::strcmp(k.name, "AltCharSet") == 0) reads += AltCharSetMeaning(read);
    long long written = 0;
    const std::string name = k.name;
    if (e.value.empty()) {
        IniFinding(c, e.line, false, name + " has no value: " + reads);
    } else if (!PlainNumber(e.value, &written)) {
        IniFinding(c, e.line, false, name + " '" + Shown(e.value) + "' is not a number: " + reads);
    } else if (e.value.size() > looked.size()) {
        IniFinding(c, e.line, false,
                   name + " '" + Shown(e.value) + "' is longer than the " + Num(k.size - 1) +
                       " characters read: " + reads);
    } else if (written != read) {
        const bool wide = k.kind == Kind::Num16;
        IniFinding(c, e.line, false,
                   name + " " + Shown(e.value) + " does not fit in " + (wide ? "16 bits (0-65535)" : "8 bits (0-255)") +
                       ": " + reads);
    }
}

bool ReadsLikeOff(std::string_view v) {
    const std::string f = IniFoldKey(v);
    return f == "no" || f == "off" || f == "false" || f == "0";
}

// The colour codes of a text as it is read: each whole code whose digits
// are not hexadecimal, and a code cut short at the end.
void CheckCodes(CheckState& c, const SettingKey& k, const CheckEntry& e, const std::string& looked) {
    const std::string name = k.name;
    WalkColorCodes(
        looked.c_str(),
        [&](size_t at, bool whole) {
            const std::string code = looked.substr(at, 4);
            if (!whole) {
                // Whole as written: the cut to the field made it short.
                const bool cutHere = at + 3 < e.value.size();
                IniFinding(c, e.line, false,
                           name + " ends in a colour code cut short, '" + Shown(code) + "', which sets no colour" +
                               (cutHere ? " (the text is cut there)" : ""));
                return;
            }
            auto hex = [](char d) { return (d >= '0' && d <= '9') || (d >= 'A' && d <= 'F'); };
            if (hex(code[2]) && hex(code[3])) return;
            char attr[8];
            FormatToField(attr, sizeof attr, "0x%02X", unsigned(AttrFromCode(code[2], code[3])));
            IniFinding(c, e.line, false,
                       name + ": the colour code '" + Shown(code) + "' is not two hex digits (0-9, A-F): it sets " +
                           attr);
        },
        [](char) {});
}

void CheckText(CheckState& c, const SettingKey& k, const CheckEntry& e, const std::string& looked) {
    const std::string name = k.name;
    if (e.value.size() > looked.size())
        IniFinding(c, e.line, false,
                   name + " is cut to " + Num(long(looked.size())) + " characters (it has " + Num(long(e.value.size())) +
                       ")");
    // The writer name of anonymous lines is written as it stands.
    if (name != "AnonStr") CheckCodes(c, k, e, looked);
}

void CheckTable(CheckState& c, const SettingKey& k, const CheckEntry& e) {
    const std::string name = k.name;
    const size_t n = e.value.size();
    const char first = name == "AltUpperCase" ? 'A' : 'a';
    if (n > 26)
        IniFinding(c, e.line, false,
                   name + " has " + Num(long(n)) + " characters: only the first 26 are used, one for each letter " +
                       first + "-" + char(first + 25));
    else if (n < 26)
        IniFinding(c, e.line, false,
                   name + " has " + Num(long(n)) + " characters, not 26: the letters " +
                       (n == 25 ? std::string(1, char(first + 25))
                                : std::string(1, char(first + n)) + "-" + char(first + 25)) +
                       " keep their form");
}

// Each key that is there, its value against what a run reads of it.
void CheckValues(CheckState& c) {
    for (const SettingKey* k : AllKeys()) {
        const CheckEntry* e = EntryOf(c, k->name);
        auto it = c.looked.find(k->name);
        if (!e || it == c.looked.end()) continue;
        const std::string& looked = it->second;
        const std::string name = k->name;
        switch (k->kind) {
            case Kind::Num8:
            case Kind::Num16: CheckNumber(c, *k, *e, looked); break;
            case Kind::Flag:
                if (ReadsLikeOff(e->value))
                    IniFinding(c, e->line, false,
                               name + " = " + Shown(e->value) + ": this switches " + name +
                                   " on; remove or comment out the line to switch it off");
                break;
            case Kind::Char:
            case Kind::Digit:
                if (e->value.size() > 1)
                    IniFinding(c, e->line, false,
                               name + " '" + Shown(e->value) + "': only its first character, '" +
                                   Shown(e->value.substr(0, 1)) + "', is read");
                break;
            case Kind::Text: CheckText(c, *k, *e, looked); break;
            case Kind::Table26: CheckTable(c, *k, *e); break;
        }
    }
}

// A value of a key that is there, outside what the run makes sense of, and
// what the run does with it instead.
void CheckRanges(CheckState& c) {
    const Settings& s = c.block;
    auto out = [&](const char* key, bool outside, const std::string& text) {
        if (outside && EntryOf(c, key)) IniFinding(c, LineOf(c, key), false, text);
    };
    auto is = [](int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); };
    out("NumLines", s.NumLines > 24,
        "NumLines " + Num(s.NumLines) + ": the wall holds at most 24 lines, and shows 24");
    out("NumLines", s.NumLines == 0, "NumLines 0: the wall has no lines, and no line can be posted");
    out("DefaultColorMode", s.DefaultColorMode > 3,
        "DefaultColorMode " + Num(s.DefaultColorMode) +
            " is no mode (0-3): the editor starts in FreeColor with DefaultAttr, as with 0");
    out("DefaultFadePalette", s.DefaultFadePalette > 7,
        "DefaultFadePalette " + Num(s.DefaultFadePalette) +
            " is no palette (0-7): with DefaultColorMode 3 the editor starts with palette 0");
    out("CensorMode", !is(s.CensorMode, {0, 1, 2, 3, 4, 5, 8, 9}),
        "CensorMode " + Num(s.CensorMode) +
            " is no mode (0-5, 8, 9): the words of QAXLINE.CEN are found and logged, but left as they are");
    out("ShowMode", !is(s.ShowMode, {0, 1, 2, 3, 4, 9}),
        "ShowMode " + Num(s.ShowMode) + " is no mode (0-4, 9): the wall first appears without its lines");
    out("DefaultSel", !is(s.DefaultSel, {0, 1, 2, 3, 9}),
        "DefaultSel " + Num(s.DefaultSel) + " is no item (0-3, 9): the main menu starts on item 0, No");
    out("AddDefaultSel", !is(s.AddDefaultSel, {0, 1, 2, 3, 9}),
        "AddDefaultSel " + Num(s.AddDefaultSel) + " is no item (0-3, 9): the add menu starts on item 0, Real");
    if (const CheckEntry* e = EntryOf(c, "OperatingSystem"))
        out("OperatingSystem", s.OperatingSystem > 4,
            "OperatingSystem " + (e->value.empty() ? std::string("has no value: it") : "'" + Shown(e->value) + "'") +
                " reads as " + Num(s.OperatingSystem) + ", outside 0-4: idle time is given back as with 0");
    const int reward = int16_t(uint16_t(s.RewardTime));
    out("RewardTime", reward < 0,
        "RewardTime " + Num(uint16_t(s.RewardTime)) + " is taken as " + Num(reward) +
            ": a caller who posts a line loses " + Num(-reward) + " minutes");
}

}  // namespace

bool ReadIni(CheckState& c, CheckFinding* fatal) {
    const std::string iniName = c.dir + CheckIniName;
    fatal->file = CheckIniName;
    fatal->error = true;
    // A run builds the name in 128 characters; cut, it names no INI.
    if (iniName.size() >= 128) {
        fatal->text = "the system directory's path is too long: a run finds no QAXLINE.INI in it";
        return false;
    }
    HostFileInfo info;
    int error = HostErrNone;
    std::string ignored;
    CliHostRun([&] { HostFileInfoOf(iniName.c_str(), true, &info, &error); }, &ignored);
    std::string text;
    if (error == HostErrNotFound) {
        fatal->text = "not found in " + c.dir;
        return false;
    }
    if (error != HostErrNone) {
        fatal->text = std::string("can't be read (") + HostFileErrorText(error) + ")";
        return false;
    }
    if (info.type != HostTypeRegular) {
        const int kind = info.type == HostTypeDirectory ? HostErrDirectory
                         : info.type == HostTypeFifo    ? HostErrFifo
                                                        : HostErrDevice;
        fatal->text = std::string("can't be read (") + HostFileErrorText(kind) + ")";
        return false;
    }
    if (info.size > HostIniMaxBytes) {
        static_assert(HostIniMaxBytes == 1 << 20, "the text says 1 MiB");
        fatal->text = Num(info.size) +
                      " bytes, more than the 1 MiB a settings file may have: a run stops with \"Configuration error "
                      "(QAXLINE.INI)\"";
        return false;
    }
    if (!IniReadFile(iniName.c_str(), &text)) {
        fatal->text = "can't be read (" + ReasonOf(errno) + ")";
        return false;
    }
    c.iniMtime = info.mtime;
    IniWalk(
        text,
        [](void* context, int line, std::string_view key, std::string_view value) {
            static_cast<CheckState*>(context)->entries.push_back(CheckEntry{line, std::string(key), std::string(value)});
            return false;
        },
        &c,
        [](void* context, int line, IniFault what, std::string_view text) {
            static const char* const kWhy[] = {
                "is no setting (it has no '='): ignored",
                "has no key before its '=': ignored",
                "opens a section it does not close (no ']'): ignored",
                "opens a quote it does not close: the value is read as it stands, quote and all",
            };
            IniFinding(*static_cast<CheckState*>(context), line, false, Quoted(text) + " " + kWhy[what]);
        });
    return true;
}

void CheckIni(CheckState& c) {
    CheckKeys(c);
    ReadBlock(c);
    CheckRequired(c);
    CheckValues(c);
    CheckRanges(c);
}
