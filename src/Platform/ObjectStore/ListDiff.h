#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace vantor::os {

// One batch of changes to an ordered list, in the form table views apply them: deletions and updates at
// positions before the change, insertions at positions after it, moves from before to after.
struct ListChange {
    std::vector<std::size_t> deleted;
    std::vector<std::size_t> inserted;
    std::vector<std::size_t> updated;
    std::vector<std::pair<std::size_t, std::size_t>> moved;
    bool refetched = false;  // the list was fetched anew with another request: reload everything

    bool empty() const { return !refetched && deleted.empty() && inserted.empty() && updated.empty() && moved.empty(); }
};

// The smallest set of moves (rows outside a longest run that kept its order) and the other changes that
// turn before into after. updated names rows (by id) whose records changed.
ListChange diff_lists(const std::vector<std::int64_t>& before, const std::vector<std::int64_t>& after,
                      const std::set<std::int64_t>& updated);

}  // namespace vantor::os
