// Keys from the caller's terminal: bytes in, key codes out.
//
// Characters come out as their CP437 byte (in UTF-8 mode a UTF-8 character
// is turned into its CP437 byte, the nearest one or '?' when CP437 has none:
// host/terminal/Translit.h; a combining accent or a zero-width character
// is dropped). The cursor
// and editing keys that terminals send as ESC sequences come out as the
// eight extended key codes; the other sequences with parameters (function
// keys) and PgUp/PgDn are swallowed; ESC [ and any other character gives
// that character. Enter comes out as 13 for CR, CR LF, CR NUL or a lone LF;
// 0x7F comes out as Backspace (8); NUL never comes out.
//
// Only a lone ESC (or ESC O) waits for its rest against a time-out: a
// terminal sends a key's sequence at once, and the Esc key is told from it
// by the pause. Once ESC [ came the rest is waited for as long as it takes,
// so that a sequence gives the same keys however its bytes are spread out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "host/Host.h"

struct KeyDecoder {
    bool utf8 = false;
    uint8_t seq[20] = {};   // an ESC sequence still coming in, ESC first
    size_t seqLen = 0;
    bool discarding = false;   // inside an overlong sequence: drop up to its end
    bool skipNext = false;     // ESC [ [ x: drop the x
    bool afterCR = false;
    uint32_t utfChar = 0;
    int utfNeed = 0;
};

void KeyDecoderReset(KeyDecoder* d, bool utf8);

// Takes one byte from the terminal; the keys it completes go to out.
void KeyFeed(KeyDecoder* d, uint8_t byte, std::deque<KeyCode>* out);

// True while a lone ESC (or ESC O) waits for the rest of its sequence.
bool KeyIncomplete(const KeyDecoder* d);

// The rest did not come in time: an ESC alone is the Esc key, ESC O is ESC
// and O. What waits after ESC [ waits on.
void KeyTimeout(KeyDecoder* d, std::deque<KeyCode>* out);
