// Key input: polled characters, terminal cursor sequences and the extended
// keys the host hands to the hook, merged into one stream of KeyCodes.
#include "input/Keys.h"

InputState gInput;
uint8_t& HookedKeyPending = gInput.hookedKeyPending;
KeyCode& HookedKey = gInput.hookedKey;
IdleFn& IdleRoutine = gInput.idleRoutine;

namespace {

// What the host makes current when it calls the hook: the slot itself.
uint8_t* const kHookContext = &gInput.hookedKeyPending;

bool IsHookKey(uint16_t key) {
    switch (key) {
        case KeyHome: case KeyUp: case KeyLeft: case KeyRight:
        case KeyEnd: case KeyDown: case KeyInsert: case KeyDelete:
            return true;
        default:
            return false;
    }
}

// A polled byte as a KeyCode: bytes from 0x80 come with 0xFF above them.
KeyCode Widen(uint8_t c) { return KeyCode(int16_t(int8_t(c))); }

// The key after ESC "[", or the character itself when it is none of them.
KeyCode CursorKey(KeyCode c) {
    switch (c) {
        case 'A': return KeyUp;
        case 'B': return KeyDown;
        case 'C': return KeyRight;
        case 'D': return KeyLeft;
        case 'H': return KeyHome;
        case 'K': return KeyEnd;
        case 'R': return KeyInsert;
        case 'S': return KeyDelete;
        default: return c;
    }
}

// Waits, giving time back before every poll, for a character or a hooked
// key. Typed characters go first: the slot is looked at only after an empty
// poll. Sets *hooked when the result came from the slot. With changed, 0
// when, after an empty poll and an empty slot, it says so.
KeyCode WaitForKey(bool* hooked, bool (*changed)() = nullptr) {
    for (;;) {
        (IdleRoutine ? IdleRoutine : IdleInt28)();
        KeyCode c = Widen(HostPollKey());
        if (c != 0) {
            *hooked = false;
            return c;
        }
        if (HookedKeyPending == 1) {
            HookedKeyPending = 0;
            KeyCode k = HookedKey;
            if (k != 0) {
                *hooked = true;
                return k;
            }
        }
        if (changed && changed()) {
            *hooked = false;
            return 0;
        }
    }
}

}  // namespace

// The next key; never 0.
KeyCode ReadKey() { return ReadKeyUnless(nullptr); }

KeyCode ReadKeyUnless(bool (*changed)()) {
    bool hooked = false;
    KeyCode c = WaitForKey(&hooked, changed);
    if (hooked || c != KeyEsc) return c;

    // ESC: the rest of a sequence follows at once, or it was a lone ESC. No
    // idle call between these polls, and fewer than make a host block
    // (host/Host.h).
    c = 0;
    for (int i = 0; i < HostEscapePolls && c == 0; ++i) c = Widen(HostPollKey());
    if (c == 0) return KeyEsc;
    if (c != '[') return c;

    c = WaitForKey(&hooked);
    if (hooked) return c;
    return CursorKey(c);
}

// Takes the eight extended keys into the slot (a newer one replaces a key
// not yet read); 1 when it took the key.
uint16_t KeyHook(uint16_t key) {
    if (!IsHookKey(key)) return 0;
    HookedKeyPending = 1;
    HookedKey = key;
    return 1;
}

void InstallKeyHook() { HostInstallHook(HostHookKeys, KeyHook, kHookContext); }
void RemoveKeyHook() { HostRemoveHook(HostHookKeys, KeyHook, kHookContext); }

void ResetInput() { gInput = InputState{}; }

// A value outside 0 to 4 (208 when the key is missing) gets the DOS idle
// call, which every host can serve, so ReadKey never calls an unset routine.
void SelectIdle(uint8_t value) {
    switch (value) {
        case 0: IdleRoutine = IdleInt28; break;
        case 1: IdleRoutine = IdleInt2F; break;
        case 2: IdleRoutine = IdleInt38; break;
        case 3: IdleRoutine = IdleIntF4; break;
        case 4: IdleRoutine = IdleInt15; break;
        default: IdleRoutine = IdleInt28; break;
    }
}

void IdleInt28() { HostSoftwareInterrupt(0x28, &gInput.regs28, &gInput.regs28); }

void IdleInt2F() {
    gInput.regs2F.ax = 0x1680;
    HostSoftwareInterrupt(0x2F, &gInput.regs2F, &gInput.regs2F);
}

void IdleInt38() {
    gInput.regs38.ax = 0x0703;
    gInput.regs38.bx = 0x0003;
    gInput.regs38.cx = 0x0000;
    gInput.regs38.dx = 0x0000;
    HostSoftwareInterrupt(0x38, &gInput.regs38, &gInput.regs38);
}

void IdleIntF4() { HostSoftwareInterrupt(0xF4, &gInput.regsF4, &gInput.regsF4); }

// DESQview: onto its stack, give up the slice, back to ours.
void IdleInt15() {
    gInput.regs15.ax = 0x101A;
    HostSoftwareInterrupt(0x15, &gInput.regs15, &gInput.regs15);
    gInput.regs15.ax = 0x1000;
    HostSoftwareInterrupt(0x15, &gInput.regs15, &gInput.regs15);
    gInput.regs15.ax = 0x1025;
    HostSoftwareInterrupt(0x15, &gInput.regs15, &gInput.regs15);
}
