#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vantor::test {

// The whole of a file's bytes; empty if it cannot be read.
inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vantor::test
