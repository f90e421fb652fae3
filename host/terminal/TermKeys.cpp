// Table-driven decoding of terminal key sequences.
#include "host/terminal/TermKeys.h"

#include "host/terminal/Translit.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr KeyCode kSwallow = 0xFFFF;   // a known sequence that means no key here

struct FinalKey {
    uint8_t final;
    bool anyParams;   // also with parameters (modifier forms like ESC [ 1 ; 5 A)
    KeyCode key;
};

// ESC [ ... final.
const FinalKey kCsi[] = {
    {'A', true, KeyUp},     {'B', true, KeyDown},   {'C', true, KeyRight}, {'D', true, KeyLeft},
    {'H', true, KeyHome},   {'F', true, KeyEnd},    {'K', false, KeyEnd},  {'R', false, KeyInsert},
    {'S', false, KeyDelete}, {'V', false, kSwallow}, {'U', false, kSwallow},
};

// ESC O final.
const FinalKey kSs3[] = {
    {'A', true, KeyUp},   {'B', true, KeyDown}, {'C', true, KeyRight},
    {'D', true, KeyLeft}, {'H', true, KeyHome}, {'F', true, KeyEnd},
    {'M', true, KeyEnter},
};

// ESC [ n ~.
const KeyCode kTilde[9] = {kSwallow, KeyHome, KeyInsert, KeyDelete, KeyEnd,
                           kSwallow, kSwallow, KeyHome, KeyEnd};

void Emit(KeyDecoder* d, KeyCode k, std::deque<KeyCode>* out) {
    (void)d;
    if (k != kSwallow) out->push_back(k);
}

void Plain(KeyDecoder* d, uint8_t b, std::deque<KeyCode>* out);

KeyCode Lookup(const FinalKey* table, size_t n, uint8_t final, bool hasParams) {
    for (size_t i = 0; i < n; ++i)
        if (table[i].final == final && (table[i].anyParams || !hasParams)) return table[i].key;
    return kSwallow;
}

// A whole CSI sequence: seq holds ESC [ params, final is its last byte.
// A final outside the table right after ESC [ is the character typed (ESC [
// is dropped); after parameters it is a key of no use here.
KeyCode DecodeCsi(const KeyDecoder* d, uint8_t final) {
    bool hasParams = d->seqLen > 2;
    if (final == '~' && hasParams) {
        int n = 0;
        for (size_t i = 2; i < d->seqLen && d->seq[i] >= '0' && d->seq[i] <= '9'; ++i) {
            n = n * 10 + (d->seq[i] - '0');
            if (n > 99) break;
        }
        return n >= 0 && n < 9 ? kTilde[n] : kSwallow;
    }
    for (const FinalKey& k : kCsi)
        if (k.final == final && (k.anyParams || !hasParams)) return k.key;
    return hasParams ? kSwallow : KeyCode(final);
}

// A byte while an ESC sequence is open.
void InSequence(KeyDecoder* d, uint8_t b, std::deque<KeyCode>* out) {
    if (d->seqLen == 1) {   // after ESC
        if (b == '[' || b == 'O') {
            d->seq[d->seqLen++] = b;
            return;
        }
        d->seqLen = 0;
        Emit(d, kEsc, out);
        Plain(d, b, out);
        return;
    }
    if (d->seq[1] == 'O') {   // ESC O x
        d->seqLen = 0;
        if (b < 0x20 || b == 0x7F) {
            Plain(d, b, out);
            return;
        }
        Emit(d, Lookup(kSs3, sizeof kSs3 / sizeof kSs3[0], b, false), out);
        return;
    }
    // ESC [ ...
    if (b >= 0x20 && b <= 0x3F) {   // parameters and intermediates
        if (d->seqLen >= sizeof d->seq) {
            d->seqLen = 0;
            d->discarding = true;
            return;
        }
        d->seq[d->seqLen++] = b;
        return;
    }
    if (b >= 0x40 && b <= 0x7E) {
        if (b == '[' && d->seqLen == 2) d->skipNext = true;   // the Linux console's F1-F5
        else Emit(d, DecodeCsi(d, b), out);
        d->seqLen = 0;
        return;
    }
    // A control byte or a high byte breaks the sequence off; the byte counts.
    d->seqLen = 0;
    Plain(d, b, out);
}

void Utf8(KeyDecoder* d, uint8_t b, std::deque<KeyCode>* out) {
    if (d->utfNeed > 0 && (b & 0xC0) == 0x80) {
        d->utfChar = (d->utfChar << 6) | (b & 0x3F);
        if (--d->utfNeed == 0) {
            int c = TranslitToCp437(d->utfChar);
            if (c != TranslitNothing) Emit(d, KeyCode(c), out);
        }
        return;
    }
    d->utfNeed = 0;
    if ((b & 0xE0) == 0xC0) {
        d->utfChar = b & 0x1F;
        d->utfNeed = 1;
    } else if ((b & 0xF0) == 0xE0) {
        d->utfChar = b & 0x0F;
        d->utfNeed = 2;
    } else if ((b & 0xF8) == 0xF0) {
        d->utfChar = b & 0x07;
        d->utfNeed = 3;
    }
    // Stray continuation bytes and invalid leads are dropped.
}

void Plain(KeyDecoder* d, uint8_t b, std::deque<KeyCode>* out) {
    bool afterCR = d->afterCR;
    d->afterCR = false;
    if (b >= 0x80) {
        if (d->utf8) Utf8(d, b, out);
        else Emit(d, b, out);
        return;
    }
    d->utfNeed = 0;
    switch (b) {
    case kEsc:
        d->seq[0] = kEsc;
        d->seqLen = 1;
        return;
    case 13:
        d->afterCR = true;
        Emit(d, KeyEnter, out);
        return;
    case 10:
        if (!afterCR) Emit(d, KeyEnter, out);
        return;
    case 0:
        return;
    case 0x7F:
        Emit(d, 8, out);
        return;
    default:
        Emit(d, b, out);
        return;
    }
}

}  // namespace

void KeyDecoderReset(KeyDecoder* d, bool utf8) {
    *d = KeyDecoder{};
    d->utf8 = utf8;
}

void KeyFeed(KeyDecoder* d, uint8_t b, std::deque<KeyCode>* out) {
    if (d->skipNext) {
        d->skipNext = false;
        return;
    }
    if (d->discarding) {
        if (b >= 0x20 && b <= 0x3F) return;
        d->discarding = false;
        if (b >= 0x40 && b <= 0x7E) return;
        Plain(d, b, out);
        return;
    }
    if (d->seqLen > 0) InSequence(d, b, out);
    else Plain(d, b, out);
}

bool KeyIncomplete(const KeyDecoder* d) { return d->seqLen == 1 || (d->seqLen == 2 && d->seq[1] == 'O'); }

void KeyTimeout(KeyDecoder* d, std::deque<KeyCode>* out) {
    if (!KeyIncomplete(d)) return;
    const size_t n = d->seqLen;
    d->seqLen = 0;
    out->push_back(kEsc);
    if (n == 2) out->push_back(d->seq[1]);
}
