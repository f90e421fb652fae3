// Accessors over the host's data block.
#include "host/HostData.h"

#include "host/Host.h"

namespace {
HostData* gData = nullptr;
}

void HostInstallData(HostData* data) { gData = data; }

char* HostUserName() { return reinterpret_cast<char*>(gData->user + HostUserNameOffset); }
char* HostUserAlias() { return reinterpret_cast<char*>(gData->user + HostUserAliasOffset); }
const char* HostUserPassword() { return reinterpret_cast<const char*>(gData->user + HostUserPasswordOffset); }
const char* HostUserCountry() { return reinterpret_cast<const char*>(gData->user + HostUserCountryOffset); }
const char* HostUserState() { return reinterpret_cast<const char*>(gData->user + HostUserStateOffset); }
const char* HostUserCity() { return reinterpret_cast<const char*>(gData->user + HostUserCityOffset); }
const char* HostUserPhone() { return reinterpret_cast<const char*>(gData->user + HostUserPhoneOffset); }
uint16_t HostUserLevel() { return GetLe16(gData->user + HostUserLevelOffset); }
uint16_t HostUserFlags() { return GetLe16(gData->user + HostUserFlagsOffset); }
uint16_t HostUserCount() { return gData->userCount; }
const char* HostSystemPath() { return gData->systemPath; }
uint16_t HostConfigDateOrder() { return GetLe16(gData->config + HostConfigDateOrderOffset); }
int32_t HostConnectSpeed() { return gData->connectSpeed; }

void HostUserSetText(uint8_t* user, size_t offset, size_t size, const char* text) {
    CopyToField(reinterpret_cast<char*>(user + offset), size, text);
}
