#pragma once
#include <memory>
#include <vector>

#include "LUMOutlineViewProtocol.h"
#include "LUMTreeItem.h"
#include "ViewKit/Table/LUMTableView.h"

namespace vantor {

// A tree shown as the rows of a layer table: row i shows visible_nodes[i]. Selecting the row of a collapsable
// item folds or unfolds it; the rows below move at once and the table reloads after. Main thread only.
class LUMOutlineView : public LUMTableView {
public:
    std::weak_ptr<LUMOutlineViewProtocol> outline_delegatex;
    LUMTreeItemPtr root = make_root();
    std::vector<LUMTreeItemPtr> full_nodes;     // every item but the root, depth first
    std::vector<LUMTreeItemPtr> visible_nodes;  // the items shown, in the same order

    virtual void toggle_item(int row);
    virtual void reload_tree();
    virtual void collapse_item(int row);
    virtual void collapse_rows(int row);
    virtual void expand_item(int row);
    virtual void expand_rows(int row);

    // The item a row shows, or none outside the rows.
    LUMTreeItemPtr item_for_row(int row) const;

    void reload_from_scratch() override;
    void select_row(int row, const LUMEvent* event, int key_direction) override;
    int ask_number_of_rows() override;
    RowViewPtr ask_row_view_for_row(int row) override;
    RowViewPtr ask_new_row_view() override;
    void tell_right_click(int row, const LUMEvent& event) override;
    void tell_row_selection_changed(int row, bool selected, bool by_user) override;
    bool ask_can_select(int row, bool by_user) override;
    void tell_rows_reloaded(const RowViews& views) override;

private:
    static LUMTreeItemPtr make_root();
    void build_subtree(LUMOutlineViewProtocol& delegate, const LUMTreeItemPtr& item);
    void recompute_visible_nodes();
    // Renumbers the row views and the selection from `from` on by `by` rows; views in `dropped` take row -1.
    void shift_rows(int from, int by, int dropped_first, int dropped_last, RowViews* dropped);
};

}  // namespace vantor
