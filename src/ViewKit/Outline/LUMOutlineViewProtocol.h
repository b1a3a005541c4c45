#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "ViewKit/Table/LUMTableViewProtocol.h"

namespace vantor {

class LUMOutlineView;

// The default row view of an outline.
class LUMOutlineRowView : public LUMRowView {};

using OutlineRowViews = std::vector<std::shared_ptr<LUMOutlineRowView>>;

// The outline's delegate: the tree (children of an object, none for the root), which items fold, and the
// table questions the outline passes on. The defaults are what a delegate that does not care answers.
class LUMOutlineViewProtocol {
public:
    virtual ~LUMOutlineViewProtocol() = default;
    virtual int number_of_children(LUMOutlineView& outline, const LUMRowObject* object) = 0;
    virtual LUMRowObjectPtr child_of(LUMOutlineView& outline, int index, const LUMRowObject* object) = 0;
    virtual bool is_collapsable(LUMOutlineView&, const LUMRowObject&) { return false; }
    virtual void row_selection_changed(LUMOutlineView&, int, bool, bool) {}
    virtual bool can_select(LUMOutlineView&, int, bool) { return true; }
    virtual RowViewPtr row_view_for_row(LUMOutlineView& outline, int row) = 0;
    virtual void right_click(LUMOutlineView&, int, const LUMEvent&) {}
    virtual RowViewPtr make_row_view(LUMOutlineView&) { return lum_make<LUMOutlineRowView>(); }
    // The reloaded row views when every one is an outline row view, else none.
    virtual void rows_reloaded(LUMOutlineView&, const std::optional<OutlineRowViews>&) {}
};

}  // namespace vantor
