// Records, byte images and a fixture shared by the store's tests.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "store/Stats.h"
#include "store/Wall.h"
#include "tests/support/TestHost.h"

namespace storetest {

// A line whose text and writer tell it apart; its attributes and date are
// derived from the text so that every byte of the record is checked.
inline OnelinerRecord Line(const std::string& text, const std::string& writer = "Writer") {
    OnelinerRecord r{};
    CopyToField(r.text, sizeof r.text, text.c_str());
    for (size_t i = 0; i < sizeof r.attr; ++i) r.attr[i] = TextAttr(0x10 + (i + text.size()) % 0x70);
    CopyToField(r.writer, sizeof r.writer, writer.c_str());
    r.day = uint8_t(1 + text.size() % 28);
    r.month = 7;
    r.year = 126;
    r.hour = 23;
    r.minute = uint8_t(text.size() % 60);
    return r;
}

inline OnelinerRecord Vacancy() {
    OnelinerRecord r{};
    std::memcpy(r.text, "\xF0\x20\x56\x41\x43\x41\x4E\x43\x59\x20\xF0", 11);
    std::memset(r.attr, 0x08, sizeof r.attr);
    std::memcpy(r.writer, "Unknown", 7);
    return r;
}

inline std::string Bytes(const OnelinerRecord& r) {
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

inline std::string Bytes(const std::vector<OnelinerRecord>& v) {
    std::string s;
    for (const auto& r : v) s += Bytes(r);
    return s;
}

// Lines named prefix0 .. prefix(n-1).
inline std::vector<OnelinerRecord> Lines(const std::string& prefix, int n) {
    std::vector<OnelinerRecord> v;
    for (int i = 0; i < n; ++i) v.push_back(Line(prefix + std::to_string(i)));
    return v;
}

// The texts of the first n lines of Wall, blank-separated.
inline std::string WallTexts(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += std::strcmp(Wall[i].text, Vacancy().text) == 0 ? std::string("-") : std::string(Wall[i].text);
    }
    return s;
}

// The texts of the records in a wall file's bytes, blank-separated.
inline std::string FileTexts(const std::string& bytes) {
    std::string s;
    for (size_t at = 0; at + sizeof(OnelinerRecord) <= bytes.size(); at += sizeof(OnelinerRecord)) {
        OnelinerRecord r;
        std::memcpy(&r, bytes.data() + at, sizeof r);
        if (!s.empty()) s += ' ';
        s += std::strcmp(r.text, Vacancy().text) == 0 ? std::string("-") : std::string(r.text);
    }
    return s;
}

// The names in the system directory that a save leaves only while it runs:
// its temporary wall, a lock moved aside.
inline std::vector<std::string> SaveLeftovers() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(th::S().dir)) {
        std::string n = e.path().filename().string();
        if (n.find(".tmp") != std::string::npos || n.rfind("QAXLINE.BSY.", 0) == 0 || n == "QAXLINE.TMP")
            names.push_back(n);
    }
    return names;
}

// A test host with the store's settings: NumLines 10, names built.
class StoreTest : public th::HostTest {
  protected:
    void SetUp() override {
        th::HostTest::SetUp();
        std::memset(&gSettings, 0, sizeof gSettings);
        gSettings.NumLines = 10;
        BuildFileNames();
        ResetStore();
    }
    void Use(int numLines) {
        gSettings.NumLines = uint8_t(numLines);
    }
    // A lock file as another node leaves it, stamped age seconds ago on the
    // test host's clock.
    void PlaceLock(int64_t age) {
        th::WriteFile("QAXLINE.BSY", "QAX");
        th::SetMtime("QAXLINE.BSY", HostTimeNow() - age);
    }
    bool LogHas(const std::string& line) const {
        for (const auto& l : th::S().logs)
            if (l == line) return true;
        return false;
    }
};

}  // namespace storetest
