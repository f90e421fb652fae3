// The host's data as the plug-in sees it.
//
// The caller's record is a byte image in the host's own layout; the plug-in
// reads (and, for the alias, writes) its fields at their fixed offsets.
#pragma once

#include <cstddef>
#include <cstdint>

// OFFSET  SIZE  FIELD
// 0x004   36    name, NUL-terminated
// 0x028   36    alias, NUL-terminated
// 0x04C   16    password, NUL-terminated
// 0x060    2    security level, unsigned, low byte first
// 0x062   26    country
// 0x07C   26    state
// 0x096   26    city
// 0x1F4   16    telephone number
// 0x260    2    flags, low byte first
constexpr size_t HostUserSize = 0x300;
constexpr size_t HostUserNameOffset = 0x04, HostUserNameSize = 36;
constexpr size_t HostUserAliasOffset = 0x28, HostUserAliasSize = 36;
constexpr size_t HostUserPasswordOffset = 0x4C, HostUserPasswordSize = 16;
constexpr size_t HostUserLevelOffset = 0x60;
constexpr size_t HostUserCountryOffset = 0x62, HostUserCountrySize = 26;
constexpr size_t HostUserStateOffset = 0x7C, HostUserStateSize = 26;
constexpr size_t HostUserCityOffset = 0x96, HostUserCitySize = 26;
constexpr size_t HostUserPhoneOffset = 0x1F4, HostUserPhoneSize = 16;
constexpr size_t HostUserFlagsOffset = 0x260;
static_assert(HostUserNameOffset + HostUserNameSize <= HostUserAliasOffset);
static_assert(HostUserAliasOffset + HostUserAliasSize <= HostUserPasswordOffset);
static_assert(HostUserPasswordOffset + HostUserPasswordSize <= HostUserLevelOffset);
static_assert(HostUserCountryOffset + HostUserCountrySize <= HostUserStateOffset);
static_assert(HostUserStateOffset + HostUserStateSize <= HostUserCityOffset);
static_assert(HostUserPhoneOffset + HostUserPhoneSize <= HostUserFlagsOffset);

// The configuration record: the word at 0x1BA, when non-zero, asks for dates
// day first.
constexpr size_t HostConfigSize = 0x200;
constexpr size_t HostConfigDateOrderOffset = 0x1BA;

constexpr size_t HostSystemPathSize = 128;

struct HostData {
    uint8_t user[HostUserSize];          // the caller's record
    uint8_t config[HostConfigSize];      // the host's configuration record
    char systemPath[HostSystemPathSize]; // with its final separator
    uint16_t userCount;
    int32_t connectSpeed;                // 0 for a local caller
};

void HostInstallData(HostData* data);

char* HostUserName();        // 36-byte field
char* HostUserAlias();       // 36-byte field
const char* HostUserPassword();
const char* HostUserCountry();
const char* HostUserState();
const char* HostUserCity();
const char* HostUserPhone();
uint16_t HostUserLevel();
uint16_t HostUserFlags();
uint16_t HostUserCount();
const char* HostSystemPath();
uint16_t HostConfigDateOrder();   // non-zero: day.month.year
int32_t HostConnectSpeed();

// Little-endian 16-bit access into a byte image.
inline uint16_t GetLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void PutLe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }

// For hosts filling a record: copies a text into a field at an offset, cut
// to the field.
void HostUserSetText(uint8_t* user, size_t offset, size_t size, const char* text);
