// Key input: characters, ESC sequences and the extended keys of the host's hook.
#pragma once

#include <cstdint>

#include "host/Host.h"


KeyCode ReadKey();
// ReadKey, but while no key has come, changed() is asked after each empty
// poll, and 0 (no key) comes back as soon as it says so. Once an ESC has
// come the key is read to its end.
KeyCode ReadKeyUnless(bool (*changed)());
uint16_t KeyHook(uint16_t key);
void InstallKeyHook();
void RemoveKeyHook();

using IdleFn = void (*)();
void SelectIdle(uint8_t value);
void IdleInt28();
void IdleInt2F();
void IdleInt38();
void IdleIntF4();
void IdleInt15();

// The input's run state: the hooked-key slot, the idle routine and the
// registers of its calls.
struct InputState {
    uint8_t hookedKeyPending = 0;
    KeyCode hookedKey = 0;
    IdleFn idleRoutine = IdleInt28;
    HostRegs regs28{}, regs2F{}, regs38{}, regsF4{}, regs15{};
};
extern InputState gInput;
extern uint8_t& HookedKeyPending;
extern KeyCode& HookedKey;
extern IdleFn& IdleRoutine;

// An empty hooked-key slot and the default idle (start of a run).
void ResetInput();
