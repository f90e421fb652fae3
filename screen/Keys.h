// Key input: characters, ESC sequences and the extended keys of the host's hook.
#pragma once

#include <cstdint>

#include "host/Host.h"

constexpr KeyCode KeyHome = 0x4700;
constexpr KeyCode KeyUp = 0x4800;
constexpr KeyCode KeyLeft = 0x4B00;
constexpr KeyCode KeyRight = 0x4D00;
constexpr KeyCode KeyEnd = 0x4F00;
constexpr KeyCode KeyDown = 0x5000;
constexpr KeyCode KeyInsert = 0x5200;
constexpr KeyCode KeyDelete = 0x5300;
constexpr KeyCode KeyEnter = 13;
constexpr KeyCode KeyEsc = 27;

extern uint8_t HookedKeyPending;
extern KeyCode HookedKey;

KeyCode ReadKey();
uint16_t KeyHook(uint16_t key);
void InstallKeyHook();
void RemoveKeyHook();

// Empties the hooked-key slot (start of a run).
void ResetKeys();

using IdleFn = void (*)();
extern IdleFn IdleRoutine;
void SelectIdle(uint8_t value);
void IdleInt28();
void IdleInt2F();
void IdleInt38();
void IdleIntF4();
void IdleInt15();
