// A file's bytes, read or written whole, for the tests that look at what
// lands on disk.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace th {

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace th
