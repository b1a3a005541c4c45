#pragma once
#include <optional>
#include <string>
#include <vector>

#include "LUMRowObject.h"

namespace vantor {

// An index path: a section and an item (the table row).
struct LUMIndexPath {
    int section = 0;
    int item = 0;
};

// One changed record of a batch; a move carries its new index path.
struct CVTLUMIndexPathObject {
    LUMRowObjectPtr object;
    LUMIndexPath index_path;
    std::optional<LUMIndexPath> to_index_path;
};

// One change batch of one table section: deletions numbered as before the change, insertions as after it.
struct CVTLUMSingleTableUpdater {
    std::optional<std::string> guid;
    int section = 0;
    std::vector<CVTLUMIndexPathObject> to_insert;
    std::vector<CVTLUMIndexPathObject> to_delete;
    std::vector<CVTLUMIndexPathObject> to_reload;
    std::vector<CVTLUMIndexPathObject> to_move;

    // Builders for callers that have row numbers only.
    static std::vector<CVTLUMIndexPathObject> rows(const std::vector<int>& items, int section = 0) {
        std::vector<CVTLUMIndexPathObject> out;
        for (int item : items) out.push_back({{}, {section, item}, std::nullopt});
        return out;
    }
};

}  // namespace vantor
