// Which character set the caller's terminal speaks, found when the session
// starts (--charset auto): from what a telnet client says of itself, in
// this order of trust, its CHARSET option, its locale (NEW-ENVIRON) and its
// terminal type's names; where those say nothing, on any connection, from
// the cursor-position probe: é, two bytes in UTF-8, drawn at the start of
// the cursor's row, then a request for the cursor's position. A terminal
// that moved one column speaks UTF-8, one that moved more (or none) does
// not; one that does not answer within the limit gets CP437. The probe's
// cells are cleared again. CP437 found by the probe, or by a locale or an
// MTTS field that only says "not UTF-8", is TermCp437NoC1.
//
// The search is a record driven by the host's clock and input, so that
// tests can drive it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/telnet/Telnet.h"
#include "host/terminal/TermOutput.h"

// How long the search takes at most, and how long of it the telnet answers
// are waited for (the probe has the rest).
constexpr int TerminalCharsetWaitMs = 1500;
constexpr int TerminalCharsetTelnetWaitMs = 1000;

// The probe, and what takes it off the screen again.
constexpr char TerminalCharsetProbe[] = "\r\xC3\xA9\x1b[6n";
constexpr char TerminalCharsetProbeClear[] = "\r\x1b[K";

enum TermCharsetPhase : uint8_t {
    TermCharsetTelnetPhase = 0,   // waiting for what the telnet client says
    TermCharsetProbePhase,        // the probe went out
    TermCharsetFoundPhase,        // the character set is found
};

struct TermCharsetSearch {
    int64_t startMs = 0;
    bool telnet = false;
    uint8_t phase = TermCharsetTelnetPhase;
    TermCharset charset = TermCp437;   // once found
    std::string how;                   // where it was found, for the log
    int64_t foundMs = 0;               // after how long
    uint8_t report[16] = {};           // a cursor position report coming in: ESC [ row ; col R
    size_t reportLength = 0;
    int column = 0;                    // the column it gave, 0 until one came
    std::string typed;                 // the caller's other bytes meanwhile, for his keys
    bool typedDropped = false;         // more came than typed keeps (TermCharsetTypedMax)
};

// What typed keeps of the caller's bytes: more than the keys he may type
// ahead (TerminalTypeAheadMax) take; the rest of a flood is dropped.
constexpr size_t TermCharsetTypedMax = 4096;

// Starts a search at nowMs; telnet when the connection speaks it (the
// client is asked with TelnetAskTerminal).
void TermCharsetStart(TermCharsetSearch* s, bool telnet, int64_t nowMs);

// Takes data bytes from the caller: a cursor position report is taken out,
// the rest kept in s->typed, in order, up to TermCharsetTypedMax.
void TermCharsetInput(TermCharsetSearch* s, const uint8_t* bytes, size_t n);

// Goes on at nowMs with what the telnet client told so far (null without
// telnet): appends to *send what is to go to the terminal (the probe, and
// later its clearing), and returns how long to wait for input at most, or
// -1 once the character set is found.
int TermCharsetStep(TermCharsetSearch* s, const TelnetTerminal* told, int64_t nowMs, std::string* send);

// The log's line for a search that ended.
std::string TermCharsetLogText(const TermCharsetSearch& s);

// What a locale (a value of LC_ALL, LC_CTYPE or LANG) says: TermUtf8 for a
// UTF-8 codeset, TermCp437 for a CP437 one, TermCp437NoC1 for any other
// codeset, -1 when it names none.
int TermCharsetOfLocale(const char* value);

// What a terminal type's name says: TermCp437 for the BBS terminal
// programs (ANSI, ANSI-BBS, SyncTERM, ...), TermUtf8 for the terminals
// known to speak it (xterm*, screen*, tmux*, ...), an MTTS bit field by its
// UTF-8 bit (TermCp437NoC1 without it); -1 for any other.
int TermCharsetOfTermType(const char* name);

// Whether a terminal type's name (null: none) is one of the BBS terminal
// programs', which draw every byte 0x80-0xFF as its CP437 glyph. Only a
// terminal named so, a client that accepted IBM437 by telnet CHARSET or a
// locale naming CP437, a drop file's BBS and a --charset cp437 given are
// sent the bytes 0x80-0x9F as they are: any other terminal taken as CP437
// for want of an answer may be a Latin-1 or VT one that takes them as C1
// controls.
bool TermTypeIsCp437(const char* name);

// Whether the terminal is known to erase in its current background colour
// (many BBS terminals erase in black): one found to speak UTF-8, unless a
// telnet terminal type or term (the $TERM of a run without telnet; null:
// none) names screen, which does so only when set up to.
bool TermErasesInColour(TermCharset charset, const TelnetTerminal* t, const char* term);

// The set to draw CP437 in on a terminal of that type: TermCp437 for a BBS
// terminal program's, TermCp437NoC1 for any other.
TermCharset TermCp437For(const char* termType);

// With the host open: runs the search on the caller's connection, then
// draws and reads keys in the character set found. Returns the log's line.
// A caller who hangs up meanwhile ends the run as everywhere else.
std::string TerminalFindCharset();
