/*
 * Works out which positions of a thread a page shows, how a step moves among them, and how the
 * hidden rest is cut up.
 */
#include "ThreadNavigation.h"

#include <algorithm>

namespace vantor {

std::vector<std::size_t> visible_thread_messages(std::size_t n, bool expanded) {
    std::vector<std::size_t> visible;
    if (n <= 3 || expanded) {
        for (std::size_t i = 0; i < n; ++i) visible.push_back(i);
        return visible;
    }
    return {0, n - 2, n - 1};
}

std::optional<std::size_t> thread_message_at_offset(std::size_t n, bool expanded, std::size_t selected, int offset) {
    if (n < 2) return std::nullopt;
    auto visible = visible_thread_messages(n, expanded);
    auto at = std::find(visible.begin(), visible.end(), selected);
    if (at == visible.end()) return std::nullopt;
    auto count = std::ptrdiff_t(visible.size());
    auto position = (at - visible.begin()) + offset;
    // A step past either end lands on the opposite end, however far it went: with five collapsed
    // messages {0, 3, 4} are visible, so +1 from 4 gives 0 and -1 from 0 gives 4.
    if (position >= count) position = 0;
    if (position < 0) position = count - 1;
    return visible[std::size_t(position)];
}

std::vector<std::pair<std::size_t, std::size_t>> hidden_message_chunks(std::size_t n, std::size_t chunk) {
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    // A chunk of zero would never move begin on.
    if (n <= 3 || chunk == 0) return chunks;
    for (std::size_t begin = 1; begin < n - 2; begin += chunk) chunks.emplace_back(begin, std::min(begin + chunk, n - 2));
    return chunks;
}

}  // namespace vantor
