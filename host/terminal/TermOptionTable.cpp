// qaxline's options: the one table the parser, --help and the test of the
// documented options all read.
#include "host/terminal/TermOptions.h"

namespace {

using O = TermOptions;

// A line of the wall is looked for once the wall is read, which tells the
// sysop its lines; any number is taken until then.
constexpr long kLineNumberMax = 2147483647L;
constexpr const char* kLineNumber = "a line number";

// The one list of the options: the parser, --help and the test of the
// sysop's guide's table of options all read it.
const TermOption kOptions[] = {
    {.name = "--system", .argument = "DIR", .heading = "Where things are:",
     .help = "the system directory with QAXLINE.INI and the wall (default: .)", .text = &O::system},
    {.name = "--screens", .argument = "DIR",
     .help = "where QLMAIN and QLSTATS (.ANS or .ASC) are (default: the system directory)", .text = &O::screens},
    {.name = "--log", .argument = "FILE", .help = "the system log (default: QAXLINE.LOG in the system directory)",
     .text = &O::log},
    {.name = "--node", .argument = "N|auto",
     .help = "the node number written in the log (default: the drop file's, else\n"
             "auto, the lowest free one; the local console's is local)",
     .number = &O::node, .lo = 0, .hi = 65535, .word = "auto", .wordValue = TerminalNodeAuto},
    {.name = "--stdio", .heading = "Where the caller is (default: this terminal, the local console):",
     .help = "on standard input and output (a door on stdio, socat, inetd, systemd)", .flag = &O::stdio},
    {.name = "--socket", .argument = "FD", .help = "on the inherited socket FD", .number = &O::socketFd, .lo = 0,
     .hi = 1 << 20},
    {.name = "--connect", .argument = "[HOST:]PORT",
     .help = "connect to the BBS that waits for the door on PORT (of HOST, else\nthe loopback)",
     .text = &O::connect},
    {.name = "--telnet",
     .help = "speak telnet on that connection (standard input and output\nunless --socket; never the local console)",
     .flag = &O::telnet},
    {.name = "--charset", .argument = "cp437|utf8|auto",
     .help = "the caller's character set; auto finds it as the session starts\n"
             "(default: auto for telnet and for remote callers without a drop\n"
             "file; utf8 on a UTF-8 local console, else cp437)",
     .choice = &O::charset, .values = {TermCp437, TermUtf8, TermCharsetAutoChoice}},
    {.name = "--dropfile", .argument = "FILE", .heading = "Who the caller is:",
     .help = "DOOR32.SYS or DOOR.SYS (a directory is searched for either)", .text = &O::dropfile},
    {.name = "--name", .argument = "NAME",
     .help = "the caller's name (default on the local console: the login name;\n"
             "a remote caller without a name or drop file is asked for it)",
     .text = &O::name, .given = &O::haveName},
    {.name = "--alias", .argument = "A", .text = &O::alias},
    {.name = "--city", .argument = "C", .text = &O::city},
    {.name = "--state", .argument = "S", .text = &O::state},
    {.name = "--country", .argument = "Y", .text = &O::country},
    {.name = "--phone", .argument = "P", .help = "further fields, with --name", .text = &O::phone},
    {.name = "--level", .argument = "N",
     .help = "security level (default: 65535 on the local console, else the\ndrop file's, else 0)",
     .number = &O::level, .lo = 0, .hi = 65535},
    {.name = "--time-left", .argument = "MIN", .heading = "The session:",
     .help = "minutes the caller has (default: the drop file's, else 60)", .number = &O::timeLeft, .lo = 0,
     .hi = 32767},
    {.name = "--idle-timeout", .argument = "SEC",
     .help = "end the run after SEC seconds without a key; 0: never (default 300);\n"
             "the bell rings once 30 s before (half the time-out if shorter)",
     .number = &O::idleTimeout, .lo = 0, .hi = 86400},
    {.name = "--speed", .argument = "BPS", .help = "connection speed (default: the drop file's, else 0, no limit)",
     .number = &O::speed, .lo = 0, .hi = 2147483647L},
    {.name = "--date-order", .argument = "dmy|mdy", .help = "dates day first or month first (default dmy)",
     .choice = &O::dateOrder, .values = {1, 0}},
    {.name = "--user-count", .argument = "N",
     .help = "number of users on the system, for the statistics (default 100)", .number = &O::userCount, .lo = 0,
     .hi = 65535},
    {.name = "--init", .argument = "DIR", .heading = "Without a caller:",
     .help = "make DIR a system directory from the installed sample board\n(files already there are kept), then end",
     .text = &O::init, .given = &O::haveInit},
    {.name = "--check",
     .help = "look over QAXLINE.INI and the files that go with it, write nothing,\n"
             "and exit: 0 nothing to say, 1 warnings, 3 errors",
     .flag = &O::check},
    {.name = "--list",
     .heading = "The sysop's tools, which run with no caller (exit status 2 for bad arguments,\n"
                "3 when the system directory or the output can't be used):",
     .help = "the wall as text: each line's number, text, writer, date and time,\n"
             "as stored (macro codes as typed, digits unmasked)",
     .flag = &O::list},
    {.name = "--json", .help = "with --list or --stats: JSON instead of text", .flag = &O::json},
    {.name = "--show",
     .help = "the wall on this terminal in its colours, as a caller sees it\nbefore the main menu (in --charset)",
     .flag = &O::show},
    {.name = "--export", .argument = "text|ansi|html|html-list|json",
     .help = "the wall as callers see it:\n"
             "--list's text, an .ANS file of the main screen, a web page of\n"
             "the main screen, a web page of the lines alone, or JSON;\n"
             "macros as for a caller with no name, digits masked",
     .choice = &O::exportFormat, .values = {ExportText, ExportAnsi, ExportHtml, ExportHtmlList, ExportJson}},
    {.name = "--output", .argument = "FILE",
     .help = "with --export: written to FILE (under a temporary name, then\nrenamed) instead of standard output",
     .text = &O::output},
    {.name = "--title", .argument = "TEXT",
     .help = "with --export html or html-list: the page's title (default: the\nsystem directory's name)",
     .text = &O::title, .given = &O::haveTitle},
    {.name = "--delete", .argument = "N",
     .help = "the Xtra menu's delete of line N (from 1, the top): DeletedString\nand the reason",
     .number = &O::deleteLine, .lo = 0, .hi = kLineNumberMax, .numberIs = kLineNumber},
    {.name = "--reason", .argument = "TEXT", .help = "with --delete: the reason (default: no reason given)",
     .text = &O::reason, .given = &O::haveReason},
    {.name = "--replace", .argument = "N TEXT",
     .help = "the Xtra menu's replace: TEXT, with @Xhh colour codes, as line N", .number = &O::replaceLine,
     .lo = 0, .hi = kLineNumberMax, .numberIs = kLineNumber, .second = &O::replaceText},
    {.name = "--writer", .argument = "N NAME",
     .help = "the Xtra menu's change of writer: NAME (at most 25 characters)\nas the writer of line N",
     .number = &O::writerLine, .lo = 0, .hi = kLineNumberMax, .numberIs = kLineNumber, .second = &O::writerName},
    {.name = "--stats", .help = "the statistics screen's figures: the counters and the top writers",
     .flag = &O::stats},
    {.name = "--net-import",
     .help = "what is new in the FTN link's NetMessageBase, onto the wall (for\nthe tosser's hook after a toss, or a path unit)",
     .flag = &O::netImport},
    {.name = "--net-send",
     .help = "the lines the FTN link has not yet sent: their packets into\nNetOutbound, then NetTossCommand",
     .flag = &O::netSend},
    {.name = "--help", .shortName = "-h", .heading = "", .help = "this text", .flag = &O::help},
    {.name = "--version", .help = "the version", .flag = &O::version},
};

}  // namespace

std::span<const TermOption> TermOptionTable() { return kOptions; }
