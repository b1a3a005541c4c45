/*
 * Declares the questions and notices a table sends its delegate, each passing the table itself so
 * that one object can serve several tables. The row count and the row views are pure virtual, so a
 * delegate must supply these two. The rest have defaults that allow selection, make a plain row
 * view and offer no menu or swipe actions. The table holds its delegate weakly, so something else
 * has to keep it alive.
 */
#pragma once
#include <giomm/menumodel.h>

#include <memory>
#include <vector>

#include "LUMRowView.h"
#include "LUMScrollView.h"
#include "LUMTableRecords.h"

namespace vantor {

// Only declared here: the table's own header includes this one, so including it back would be
// circular.
class LUMTableView;
using RowViewPtr = std::shared_ptr<LUMRowView>;
using RowViews = std::vector<RowViewPtr>;

// The table's delegate: rows, their views, clicks, menus, selection, swipes and scrolling. The defaults are
// what a delegate that does not care answers.
class LUMTableViewProtocol {
public:
    virtual ~LUMTableViewProtocol() = default;
    virtual Glib::RefPtr<Gio::MenuModel> menu_for_row(LUMTableView&, int, const LUMEvent&) { return {}; }
    virtual void right_click(LUMTableView&, int, const LUMEvent&) {}
    // The event is a pointer here, unlike in the menu and right-click calls, so check it before
    // use.
    virtual void row_clicked(LUMTableView&, int, const LUMEvent*) {}
    virtual void row_selection_changed(LUMTableView&, int, bool, bool) {}
    virtual void rows_selection_changed(LUMTableView&, const std::vector<int>&, bool, bool) {}
    virtual bool can_select(LUMTableView&, int, bool) { return true; }
    virtual int number_of_rows(LUMTableView&) = 0;
    virtual RowViewPtr row_view_for_row(LUMTableView& table, int row) = 0;
    virtual RowViewPtr make_row_view(LUMTableView&) { return lum_make<LUMRowView>(); }
    virtual std::shared_ptr<LUMCellView> make_cell_view(LUMTableView&) { return nullptr; }
    virtual std::shared_ptr<LUMRowActionView> make_action_view(LUMTableView&) { return nullptr; }
    virtual CVTLUMTableSwipeActions swipe_actions_for_rows(LUMTableView&, const RowViews&) { return {}; }
    virtual void rows_reloaded(LUMTableView&, const RowViews&) {}
    virtual CVTLUMTableAnimation animation_for_deleted_row(LUMTableView&, LUMRowView&, const CVTLUMTableSwipeActions&) {
        return {};
    }
    virtual void did_swipe_rows(LUMTableView&, const RowViews&, bool) {}
    virtual int swipe_disposition(LUMTableView&, LUMRowView&, bool) { return 2; }
    virtual void table_did_scroll(LUMTableView&, lum_scroll, bool, double, double) {}
    virtual void table_did_end_pull_to_refresh(LUMTableView&) {}
};

}  // namespace vantor
