#pragma once
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace vantor {

// Positions in a thread's messages for the shown folder, oldest first (n of them). A collapsed page of more
// than three messages shows the first and the last two; the others arrive on request in chunks.
std::vector<std::size_t> visible_thread_messages(std::size_t n, bool expanded);

// The visible message `offset` steps from the selected one (a position among all n), wrapping at both ends;
// none when the thread has fewer than two messages or the selected one is not visible.
std::optional<std::size_t> thread_message_at_offset(std::size_t n, bool expanded, std::size_t selected, int offset);

// The hidden middle of a collapsed thread cut into chunks of at most `chunk` messages, as [begin, end).
std::vector<std::pair<std::size_t, std::size_t>> hidden_message_chunks(std::size_t n, std::size_t chunk = 10);

}  // namespace vantor
