#include "ListDiff.h"

#include <algorithm>
#include <unordered_map>

namespace vantor::os {

ListChange diff_lists(const std::vector<std::int64_t>& before, const std::vector<std::int64_t>& after,
                      const std::set<std::int64_t>& updated) {
    ListChange change;
    // Rows at the same place at both ends stay put: only the stretch between them is compared, so a change
    // near the top of a long list costs a scan, not a map of every row.
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const std::size_t before_end = before.size() - suffix, after_end = after.size() - suffix;

    std::unordered_map<std::int64_t, std::size_t> old_position;
    old_position.reserve(before_end - prefix);
    for (std::size_t i = prefix; i < before_end; ++i) old_position[before[i]] = i;
    std::unordered_map<std::int64_t, std::size_t> new_position;
    new_position.reserve(after_end - prefix);
    for (std::size_t j = prefix; j < after_end; ++j) new_position[after[j]] = j;

    for (std::size_t i = prefix; i < before_end; ++i) {
        if (!new_position.contains(before[i])) change.deleted.push_back(i);
    }
    if (!updated.empty()) {
        for (std::size_t i = 0; i < prefix; ++i) {
            if (updated.contains(before[i])) change.updated.push_back(i);
        }
        for (std::size_t i = before_end; i < before.size(); ++i) {
            if (updated.contains(before[i])) change.updated.push_back(i);
        }
    }
    // Old positions of the surviving rows in their new order; rows on a longest increasing run stay put.
    std::vector<std::size_t> sequence;
    std::vector<std::size_t> sequence_new;
    for (std::size_t j = prefix; j < after_end; ++j) {
        auto it = old_position.find(after[j]);
        if (it == old_position.end()) {
            change.inserted.push_back(j);
        } else {
            sequence.push_back(it->second);
            sequence_new.push_back(j);
        }
    }
    std::vector<std::size_t> tails;    // index into sequence of the last element of each run length
    std::vector<long> previous(sequence.size(), -1);
    for (std::size_t k = 0; k < sequence.size(); ++k) {
        auto pos = std::lower_bound(tails.begin(), tails.end(), sequence[k],
                                    [&](std::size_t idx, std::size_t value) { return sequence[idx] < value; });
        std::size_t length = static_cast<std::size_t>(pos - tails.begin());
        if (length > 0) previous[k] = static_cast<long>(tails[length - 1]);
        if (pos == tails.end()) tails.push_back(k);
        else *pos = k;
    }
    std::vector<bool> stays(sequence.size(), false);
    for (long k = tails.empty() ? -1 : static_cast<long>(tails.back()); k >= 0; k = previous[static_cast<std::size_t>(k)])
        stays[static_cast<std::size_t>(k)] = true;
    for (std::size_t k = 0; k < sequence.size(); ++k) {
        if (!stays[k]) {
            change.moved.emplace_back(sequence[k], sequence_new[k]);
        } else if (updated.contains(before[sequence[k]])) {
            change.updated.push_back(sequence[k]);
        }
    }
    std::sort(change.updated.begin(), change.updated.end());
    std::sort(change.moved.begin(), change.moved.end());
    return change;
}

}  // namespace vantor::os
