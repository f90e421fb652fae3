// The sysop's commands run as qaxline runs them, on a system directory of
// real files: their output, their errors and exit status, the files.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Tools.h"
#include "host/cli/CliHost.h"
#include "host/terminal/TermOptions.h"
#include "store/Wall.h"
#include "tests/support/SystemDir.h"
#include "tests/support/TestHost.h"

namespace tooltest {

struct Date {
    uint8_t day, month, year, hour, minute;
};

// A record of text (CP437 bytes) in the colours attrs (the last one repeats
// to the end of the field).
inline OnelinerRecord Record(const std::string& text, std::vector<TextAttr> attrs, const std::string& writer,
                             Date date = {22, 12, 126, 10, 30}) {
    OnelinerRecord r{};
    std::memcpy(r.text, text.data(), text.size() < sizeof r.text ? text.size() : sizeof r.text - 1);
    for (size_t i = 0; i < sizeof r.attr; ++i) r.attr[i] = attrs[i < attrs.size() ? i : attrs.size() - 1];
    std::memcpy(r.writer, writer.data(), writer.size() < sizeof r.writer ? writer.size() : sizeof r.writer - 1);
    r.day = date.day;
    r.month = date.month;
    r.year = date.year;
    r.hour = date.hour;
    r.minute = date.minute;
    return r;
}

inline std::string Bytes(const OnelinerRecord& r) { return std::string(reinterpret_cast<const char*>(&r), sizeof r); }

inline OnelinerRecord Vacancy() {
    OnelinerRecord r{};
    MakeVacancy(r);
    return r;
}

struct Result {
    int status;
    std::string out, err;
};

inline std::string ReadBack(FILE* f) {
    std::fflush(f);
    std::string bytes;
    if (lseek(fileno(f), 0, SEEK_SET) != 0) return bytes;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fileno(f), buf, sizeof buf)) > 0) bytes.append(buf, size_t(n));
    return bytes;
}

class ToolTest : public th::SystemDirTest {
  protected:
    void TearDown() override {
        CliHostClose();
        th::SystemDirTest::TearDown();
    }
    void WriteIni(const std::string& overrides = "") { Write("QAXLINE.INI", th::BaseIni(overrides)); }
    void WriteWall(const std::vector<OnelinerRecord>& lines) {
        std::string file;
        for (const OnelinerRecord& r : lines) file += Bytes(r);
        Write("QAXLINE.Q22", file);
    }

    // qaxline --system DIR args..., as main runs it: the options parsed,
    // then the command.
    Result Tool(std::vector<std::string> args) {
        args.insert(args.begin(), {"qaxline", "--system", dir});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        TermOptions options;
        std::string error;
        if (!ParseOptions(int(argv.size()), argv.data(), &options, &error)) return Result{2, "", error};
        EXPECT_TRUE(ToolCommandGiven(options));
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        Result r{RunTool(options, fileno(out), fileno(err)), ReadBack(out), ReadBack(err)};
        std::fclose(out);
        std::fclose(err);
        return r;
    }
};

}  // namespace tooltest
