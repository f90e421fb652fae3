// Drop files: what a BBS writes about the caller before it starts a door.
//
// Two formats are read, told apart by their content (never by the file name):
// DOOR32.SYS (11 lines, first line a bare comm type number) and DOOR.SYS
// (52 lines, or 31 from older writers; first line "COMn:"). Bytes are CP437,
// lines end in CR LF or LF, a DOS end-of-file byte 0x1A ends the text,
// numbers are their leading integer, missing or blank trailing lines get
// defaults. Every text is cut to its field; control bytes in texts become '?'.
//
// The password is never kept: only its length is, so the caller's record can
// carry a mask of '*' of the same length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/HostData.h"

enum DropFormat : uint8_t {
    DropFormatNone = 0,
    DropFormatDoor32 = 1,   // DOOR32.SYS
    DropFormatDoorSys = 2,  // DOOR.SYS
};

// DOOR32.SYS line 1; DOOR.SYS gives 0 for COM0: and 1 for any other port.
enum DropComm : uint8_t {
    DropCommLocal = 0,
    DropCommSerial = 1,
    DropCommSocket = 2,     // telnet/socket: commHandle is the descriptor
};

constexpr size_t DropBbsNameSize = 64;

struct DropInfo {
    DropFormat format;
    uint8_t commType;          // DropComm; other values as written (capped at 255)
    int32_t commHandle;        // DOOR32.SYS line 2; -1 when absent, negative or garbled
    int32_t baud;              // 0 when absent
    char bbsName[DropBbsNameSize];   // DOOR32.SYS line 4; empty for DOOR.SYS
    int32_t userRecord;        // DOOR32.SYS line 5, DOOR.SYS line 26; 0 when absent
    char realName[HostUserNameSize];
    char alias[HostUserAliasSize];   // empty when the file has none
    uint16_t level;            // security level, capped at 65535
    int32_t minutesLeft;       // 0..32767; -1 when the file does not say
    int32_t secondsLeft;       // DOOR.SYS line 18, 0..32767*60; -1 when not given
    uint8_t emulation;         // 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 max graphics;
                               // 1 when the file does not say
    bool ansi;                 // emulation >= 1: the terminal takes ANSI sequences
    uint16_t node;             // 0 when absent
    char city[HostUserCitySize];       // DOOR.SYS line 11
    char homePhone[HostUserPhoneSize]; // DOOR.SYS line 12
    char dataPhone[HostUserPhoneSize]; // DOOR.SYS line 13
    uint8_t passwordLength;    // DOOR.SYS line 14, capped at HostUserPasswordSize - 1
};

// Parses a drop file's bytes. On failure returns false and puts a one-line
// reason into error (always terminated; error may be null); *out is then
// cleared. Never reads outside [bytes, bytes + size).
bool DropFileParse(const uint8_t* bytes, size_t size, DropInfo* out, char* error, size_t errorSize);

// Finds the file a drop-file path names: the path itself when it exists,
// else a file in its directory whose name matches without regard to case.
// When the path is a directory, looks in it for door32.sys, then door.sys
// (any case). Returns false when nothing is found.
bool DropFileFind(const char* path, char* found, size_t foundSize);

// DropFileFind, then reads (at most 64 KiB) and parses the file. The bytes
// read are wiped before the function returns, so the password does not stay
// in memory. Errors as for DropFileParse, with the path in the message.
bool DropFileRead(const char* path, DropInfo* out, char* error, size_t errorSize);

// Fills the caller's record from a drop file: name (the alias when the real
// name is empty), alias, level, city, telephone (home, else data phone),
// the password field as '*' repeated passwordLength times, flags 0x0002.
// connectSpeed becomes 0 for a local comm type, else the baud rate.
// Other fields of *data are left as they are.
void DropInfoToHostData(const DropInfo& info, HostData* data);
