// Message bases built byte by byte for the readers' tests: a JAM base as
// the format lays it out, and *.MSG stored messages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

namespace nettest {

struct Bytes : std::vector<uint8_t> {
    void U16(uint16_t v) { push_back(uint8_t(v)), push_back(uint8_t(v >> 8)); }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; i++) push_back(uint8_t(v >> (8 * i)));
    }
    void Text(const std::string& s) { insert(end(), s.begin(), s.end()); }
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) (*this)[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
};

struct Sub {
    uint16_t id;
    std::string data;
};

struct Base {
    Bytes jhr, jdt, jdx;
    explicit Base(uint32_t baseNum = 1) {
        jhr.Text(std::string("JAM\0", 4));
        jhr.U32(0x6b391cfa);   // created
        jhr.U32(7);            // update counter
        jhr.U32(0);            // active
        jhr.U32(0xffffffff);   // password CRC
        jhr.U32(baseNum);
        jhr.resize(1024);
    }
    // Adds a message; returns the offset of its header.
    size_t Add(uint32_t number, const std::vector<Sub>& subs, const std::string& text, uint32_t attr = 0x01000000,
               uint32_t written = 1798913406u) {
        const size_t at = jhr.size();
        Bytes s;
        for (const Sub& f : subs) {
            s.U16(f.id);
            s.U16(0);
            s.U32(uint32_t(f.data.size()));
            s.Text(f.data);
        }
        jhr.Text(std::string("JAM\0", 4));
        jhr.U16(1);
        jhr.U16(0);
        jhr.U32(uint32_t(s.size()));
        jhr.U32(0);                         // times read
        jhr.U32(0xdeadbeef);                // MSGID CRC, wrong on purpose
        jhr.U32(0xffffffff);                // REPLY CRC
        jhr.U32(0), jhr.U32(0), jhr.U32(0); // reply links
        jhr.U32(written);
        jhr.U32(0), jhr.U32(0);
        jhr.U32(number);
        jhr.U32(attr);
        jhr.U32(0);
        jhr.U32(uint32_t(jdt.size()));
        jhr.U32(uint32_t(text.size()));
        jhr.U32(0xffffffff), jhr.U32(0);
        jhr.insert(jhr.end(), s.begin(), s.end());
        jdt.Text(text);
        jdx.U32(0xd1);                      // a CRC as some tossers write them
        jdx.U32(uint32_t(at));
        return at;
    }
    // The three files at stem.jhr, stem.jdt and stem.jdx.
    void Save(const std::string& stem) const {
        std::ofstream(stem + ".jhr", std::ios::binary).write(reinterpret_cast<const char*>(jhr.data()), long(jhr.size()));
        std::ofstream(stem + ".jdt", std::ios::binary).write(reinterpret_cast<const char*>(jdt.data()), long(jdt.size()));
        std::ofstream(stem + ".jdx", std::ios::binary).write(reinterpret_cast<const char*>(jdx.data()), long(jdx.size()));
    }
};

// A stored message of a *.MSG area: from, to, subject, date, the origin's
// zone:net/node, then the text and its NUL.
inline std::string StoredMessage(const std::string& from, const std::string& subject, const std::string& date,
                                 uint16_t zone, uint16_t net, uint16_t node, const std::string& text) {
    std::string b(190, '\0');
    b.replace(0, std::min<size_t>(from.size(), 35), from.substr(0, 35));
    b.replace(36, 9, "IBBS1LINE");
    b.replace(72, std::min<size_t>(subject.size(), 71), subject.substr(0, 71));
    b.replace(144, std::min<size_t>(date.size(), 19), date.substr(0, 19));
    const auto put = [&b](size_t at, uint16_t v) { b[at] = char(v & 0xFF), b[at + 1] = char(v >> 8); };
    put(168, node);
    put(172, net);
    put(178, zone);
    put(186, 0x0100);
    return b + text + std::string(1, '\0');
}

}  // namespace nettest
