// The FTN link's keys.
#include "config/NetSettings.h"

#include <cstring>

#include "host/HostData.h"

namespace {

#define AT(field) uint16_t(offsetof(NetSettings, field))
const SettingKey kNetKeys[] = {
    {"NetArea", SettingKind::Text, AT(NetArea), 63},
    {"NetAddress", SettingKind::Text, AT(NetAddress), 31},
    {"NetUplink", SettingKind::Text, AT(NetUplink), 31},
    {"NetBBSName", SettingKind::Text, AT(NetBBSName), 127},
    {"NetOutbound", SettingKind::Text, AT(NetOutbound), 127},
    {"NetTossCommand", SettingKind::Text, AT(NetTossCommand), 255},
    {"NetMessageBase", SettingKind::Text, AT(NetMessageBase), 127},
    {"NetPacketPassword", SettingKind::Text, AT(NetPacketPassword), 15},
    {"NetMode", SettingKind::Text, AT(NetMode), 15},
};
#undef AT

}  // namespace

std::span<const SettingKey> NetSettingKeys() { return kNetKeys; }

NetSettings gNet;

void ReadNetSettings() {
    char iniName[128];
    FormatToField(iniName, sizeof iniName, "%sQAXLINE.INI", HostSystemPath());
    std::memset(&gNet, 0, sizeof gNet);
    for (const SettingKey& key : kNetKeys) LookUpSetting(iniName, key, reinterpret_cast<uint8_t*>(&gNet));
}
