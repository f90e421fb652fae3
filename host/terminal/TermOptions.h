// qaxline's command line, and the run it describes: where the caller is,
// who he is, which character set his terminal takes.
#pragma once

#include <span>
#include <string>

#include "host/terminal/Terminal.h"

// What --export writes.
// ExportHtml draws the main screen; ExportHtmlList only the lines.
enum ExportFormat : int { ExportText = 0, ExportAnsi = 1, ExportHtml = 2, ExportJson = 3, ExportHtmlList = 4 };
// --charset auto.
constexpr int TermCharsetAutoChoice = 2;

struct TermOptions {
    std::string system, screens, log;
    long node = -1;   // -1 when not given; TerminalNodeAuto for auto
    bool stdio = false;
    long socketFd = -1;
    std::string connect;   // --connect's [HOST:]PORT
    bool telnet = false;
    int charset = -1;   // TermCharset or TermCharsetAutoChoice, -1 when not given
    std::string dropfile;
    bool haveName = false;
    std::string name, alias, city, state, country, phone;
    long level = -1;
    long timeLeft = -1, idleTimeout = -1, speed = -1, userCount = -1;
    int dateOrder = -1;   // 1 day first, 0 month first
    bool haveInit = false;
    std::string init;     // the directory --init makes a system directory of
    bool help = false, version = false;
    bool check = false;   // look over the settings instead of a session

    // The sysop's commands, which run with no caller.
    bool list = false, json = false, show = false, stats = false;
    int exportFormat = -1;   // ExportFormat, -1 when not given
    std::string output;
    std::string title;   // --title: the web page's, UTF-8
    bool haveTitle = false;
    long deleteLine = -1, replaceLine = -1, writerLine = -1;   // line numbers from 1
    std::string reason, replaceText, writerName;
    bool haveReason = false;
    bool netSend = false;   // the FTN link's lines still waiting, sent
    bool netImport = false; // the FTN link's new messages, received
};

// Whether the options ask for one of the sysop's commands instead of a session.
bool ToolCommandGiven(const TermOptions& options);

// One of qaxline's options: how it is spelt, what it takes and what --help
// says of it, and the field of TermOptions it sets. Exactly one of flag,
// text, number and choice is set; that says what the value is.
struct TermOption {
    const char* name;                 // "--system"
    const char* shortName = nullptr;  // another spelling ("-h")
    const char* argument = "";        // the value as --help calls it; "" for a flag;
                                      // a choice's words between '|' ("dmy|mdy")
    const char* heading = nullptr;    // starts a group of --help: its heading ("" for none)
    const char* help = nullptr;       // --help's text, '\n' between its lines;
                                      // none: on one line with the next option
    bool TermOptions::*flag = nullptr;
    std::string TermOptions::*text = nullptr;
    long TermOptions::*number = nullptr;   // a decimal number from lo to hi
    long lo = 0, hi = 0;
    const char* numberIs = nullptr;        // what a bad number is told it is not, when
                                           // its range is known only later ("a line number")
    const char* word = nullptr;            // a number's other value, given as this word
    long wordValue = 0;
    int TermOptions::*choice = nullptr;    // the value of the word taken, from values
    int values[5] = {0, 0, 0, 0, 0};
    bool TermOptions::*given = nullptr;    // also set when the option is given
    std::string TermOptions::*second = nullptr;   // a second value follows the first
                                                  // ("--replace N TEXT")
};

// Every option, in the order --help lists them.
std::span<const TermOption> TermOptionTable();

// Reads the command line ("--opt value" or "--opt=value"). False with a
// message on an unknown option, one given twice, a missing or bad value, or
// options that exclude each other.
bool ParseOptions(int argc, char** argv, TermOptions* options, std::string* error);

// Turns the options (and the drop file they name) into the host's
// configuration: the link and its descriptors, the caller's record and level,
// the character set, time left and the rest. False with a message when the
// drop file or a directory is unusable, or the --socket descriptor is not
// open; *exitStatus (when given) is then the process's exit status for it.
bool ConfigFromOptions(const TermOptions& options, TerminalConfig* config, std::string* error,
                       int* exitStatus = nullptr);

// A command-line text as CP437 bytes: UTF-8 is converted (characters CP437
// lacks become the nearest or '?', host/terminal/Translit.h), other bytes
// are kept, control bytes become '?'.
std::string ArgToCp437(const std::string& arg);

// --help's text, made from TermOptionTable.
const char* UsageText();
