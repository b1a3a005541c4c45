#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace vantor {

// A whole file read into memory, or why not: the open or size error, file_too_large above max_bytes, io_error
// when fewer bytes than its size could be read.
std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace vantor
