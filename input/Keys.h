// Key input: characters, ESC sequences and the extended keys of the host's hook.
#pragma once

#include <cstdint>

#include "host/Host.h"

extern uint8_t HookedKeyPending;
extern KeyCode HookedKey;

KeyCode ReadKey();
// ReadKey, but while no key has come, changed() is asked after each empty
// poll, and 0 (no key) comes back as soon as it says so. Once an ESC has
// come the key is read to its end.
KeyCode ReadKeyUnless(bool (*changed)());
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
