/*
 * Applies dragged row moves one after another to a by-value copy of the order.
 */
#include "CVTAccountReorder.h"

namespace vantor {

std::optional<std::vector<std::string>> reordered_zguids(std::vector<std::string> order,
                                                        const std::vector<CVTAccountMove>& moves, long long drop_row) {
    const auto count = static_cast<long long>(order.size());
    if (drop_row < 0 || drop_row > count) return std::nullopt;
    bool moved = false;
    for (const auto& move : moves) {
        const long long from = move.row;
        if (from < 0 || from >= count || order[static_cast<size_t>(from)] != move.zguid) continue;
        // Taking out a row above the drop point shifts the later rows up by one: in A, B, C, row 0
        // dropped at 3 goes to 2, giving B, C, A.
        const long long to = from < drop_row ? drop_row - 1 : drop_row;
        order.erase(order.begin() + from);
        order.insert(order.begin() + to, move.zguid);
        moved = true;
    }
    if (!moved) return std::nullopt;
    return order;
}

}  // namespace vantor
