#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ViewKit/Table/LUMRowObject.h"

namespace vantor {

// One node of an outline's tree: the invisible root or an item with the delegate's object.
class LUMTreeItem {
public:
    bool root = false;
    bool expanded = true;
    bool collapsable = false;
    int indent = 0;
    std::weak_ptr<LUMTreeItem> parent;
    std::vector<std::shared_ptr<LUMTreeItem>> my_childrens;
    LUMRowObjectPtr object;

    // Shown while every item above it is expanded.
    bool is_visible() const {
        for (auto up = parent.lock(); up; up = up->parent.lock()) {
            if (!up->expanded) return false;
        }
        return true;
    }
    std::string description() const { return object ? "LUMTreeItem object" : "LUMTreeItem nil"; }
};

using LUMTreeItemPtr = std::shared_ptr<LUMTreeItem>;

}  // namespace vantor
