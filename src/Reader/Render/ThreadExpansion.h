// The hidden middle of a long thread, rendered in chunks for the page to take in one after another.
#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vantor {

class CVTMessage;

inline constexpr std::size_t k_expand_chunk_size = 10;

// The thread's shown messages (oldest first) less the first and the newest two, as collapsed message blocks in
// the table-expand template, at most ten messages a chunk; none for three messages or fewer. Throws when a
// template cannot be read or a message block fails.
std::vector<std::string> expand_chunks(const std::vector<std::shared_ptr<CVTMessage>>& messages,
                                       const std::filesystem::path& page_folder, int load_remote_images);

}  // namespace vantor
