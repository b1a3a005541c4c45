#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

namespace vantor {

// Consecutive slices of `size` items in order, the last one holding the rest; none for an empty list. A size
// below 1 counts as 1, so a list is never lost to a bad size.
template <class T>
std::vector<std::vector<T>> chunks_of(const std::vector<T>& items, long long size) {
    auto step = static_cast<std::size_t>(std::max(1LL, size));
    std::vector<std::vector<T>> chunks;
    for (std::size_t start = 0; start < items.size(); start += step) {
        auto end = std::min(items.size(), start + step);
        chunks.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(start), items.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return chunks;
}

}  // namespace vantor
