/*
 * Reads a whole file into a string, checking its size against the caller's limit before memory is
 * set aside for it.
 */
#include "FileBytes.h"

#include <cerrno>
#include <fstream>

namespace vantor {

std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::unexpected(ec);
    if (size > max_bytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(std::error_code(errno, std::generic_category()));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that shrank after its size was taken is refused; bytes appended in the meantime are
    // not read.
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) {
        return std::unexpected(std::make_error_code(std::errc::io_error));
    }
    return bytes;
}

}  // namespace vantor
