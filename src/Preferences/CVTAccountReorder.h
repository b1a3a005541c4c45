#pragma once
#include <optional>
#include <string>
#include <vector>

namespace vantor {

// One dragged row: the account's zguid and its row when the drag started.
struct CVTAccountMove {
    std::string zguid;
    long long row = 0;
};

// The accounts' zguids after dropping the moved rows between rows, before row `drop_row` (0 to the count):
// each move takes its account out of row G and puts it at R - 1 when G < R, else at R. A move whose row is
// outside the list or holds another account does nothing, as does a drop row outside 0 to the count.
// Nothing when no move applied.
std::optional<std::vector<std::string>> reordered_zguids(std::vector<std::string> order,
                                                        const std::vector<CVTAccountMove>& moves, long long drop_row);

}  // namespace vantor
