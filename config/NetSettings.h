// The keys of the wall's FTN link: read from QAXLINE.INI itself, as the
// flood limits are, and never kept in QAXLINE.BCF. Without NetArea there is
// no link and nothing of it runs.
#pragma once

#include <span>

#include "config/Settings.h"

// OFFSET SIZE FIELD (in memory only; texts NUL-terminated)
struct NetSettings {
    char NetArea[64];             //    0  the echo's tag; present: the link is on
    char NetAddress[32];          //   64  this board, zone:net/node[.point]
    char NetUplink[32];           //   96  where its packets go
    char NetBBSName[128];         //  128  Source: of its lines, @X codes allowed
    char NetOutbound[128];        //  256  the directory its packets are written into
    char NetTossCommand[256];     //  384  run after a packet is written, split at blanks, no shell
    char NetMessageBase[128];     //  640  the tosser's area: a JAM base without extension, or a *.MSG directory
    char NetPacketPassword[16];   //  768  up to 8 characters
    char NetMode[16];             //  784  both, send or receive
};
static_assert(sizeof(NetSettings) == 800);
static_assert(offsetof(NetSettings, NetTossCommand) == 384);
static_assert(offsetof(NetSettings, NetMode) == 784);

// The link's keys, in the order ReadNetSettings looks them up; their offsets
// are in NetSettings.
std::span<const SettingKey> NetSettingKeys();

// The run's link settings, valid once ReadNetSettings has run.
extern NetSettings gNet;
// Reads the keys of NetSettingKeys() from QAXLINE.INI into gNet.
void ReadNetSettings();
