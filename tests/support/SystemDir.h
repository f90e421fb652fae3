// A fixture with a fresh system directory of real files, removed after the
// test.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace th {

class SystemDirTest : public ::testing::Test {
  protected:
    std::string dir;   // with its final '/'

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qaxsys.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir + name, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string Read(const std::string& name) {
        std::ifstream in(dir + name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

}  // namespace th
