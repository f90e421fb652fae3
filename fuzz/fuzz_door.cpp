// Both drop-file parsers on arbitrary bytes: never a crash, never a read
// outside the input, and what comes out is safe to use.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/door/DropFile.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void CheckText(const char* field, size_t size) {
    size_t n = strnlen(field, size);
    Check(n < size);
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = uint8_t(field[i]);
        Check(c >= 0x20 && c != 0x7F);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DropInfo info;
    char error[128];
    bool ok = DropFileParse(data, size, &info, error, sizeof error);
    Check(strnlen(error, sizeof error) < sizeof error);
    Check(ok == (error[0] == '\0'));
    if (!ok) {
        Check(info.format == DropFormatNone);
        return 0;
    }
    Check(info.format == DropFormatDoor32 || info.format == DropFormatDoorSys);
    CheckText(info.bbsName, sizeof info.bbsName);
    CheckText(info.realName, sizeof info.realName);
    CheckText(info.alias, sizeof info.alias);
    CheckText(info.city, sizeof info.city);
    CheckText(info.homePhone, sizeof info.homePhone);
    CheckText(info.dataPhone, sizeof info.dataPhone);
    Check(info.realName[0] != '\0' || info.alias[0] != '\0');
    Check(info.commHandle >= -1 && info.baud >= 0 && info.userRecord >= 0);
    Check(info.minutesLeft >= -1 && info.minutesLeft <= 32767);
    Check(info.secondsLeft >= -1 && info.secondsLeft <= 32767 * 60);
    Check(info.passwordLength < HostUserPasswordSize);

    HostData host{};
    DropInfoToHostData(info, &host);
    const char* pw = reinterpret_cast<const char*>(host.user + HostUserPasswordOffset);
    Check(strnlen(pw, HostUserPasswordSize) == info.passwordLength);
    for (size_t i = 0; i < info.passwordLength; ++i) Check(pw[i] == '*');
    CheckText(reinterpret_cast<const char*>(host.user + HostUserNameOffset), HostUserNameSize);
    Check(host.user[HostUserNameOffset] != '\0');
    return 0;
}
