// The input of a fuzz target as text, and split at its first line break where a target reads two values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

namespace vantor::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline std::pair<std::string_view, std::string_view> first_line_and_rest(std::string_view input) {
    auto end = input.find('\n');
    if (end == std::string_view::npos) return {input, {}};
    return {input.substr(0, end), input.substr(end + 1)};
}

// A folder of this process for a target whose reader takes files, made on first use and removed at exit: in
// memory where the system has such a folder (a disk write per input slows the run tenfold). Never destroyed,
// so that the clean-up at exit can still name it.
inline const std::filesystem::path& scratch_folder(const std::string& name) {
    static const std::filesystem::path* path = [&] {
        std::error_code error;
        auto base = std::filesystem::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0
                        ? std::filesystem::path("/dev/shm")
                        : std::filesystem::temp_directory_path();
        auto* made = new std::filesystem::path(base / ("vantor-fuzz-" + name + "-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*made);
        std::atexit([] { std::filesystem::remove_all(*path); });
        return made;
    }();
    return *path;
}

}  // namespace vantor::fuzz
