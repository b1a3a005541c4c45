#pragma once
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Layers/Transaction.h"
#include "ViewKit/Table/LUMTableView.h"

namespace vantor::test {

// The record a row of the plain list shows.
struct ListItem : LUMRowObject {
    explicit ListItem(int v) : value(v) {}
    int value;
};

// A delegate over a plain list of items: each row view carries its item as its object.
class ListDelegate : public LUMTableViewProtocol {
public:
    std::vector<int> items;
    std::vector<std::string> log;
    bool refuse_row_0 = false;
    bool with_parts = false;
    CVTLUMTableSwipeActions actions;
    int disposition = 2;
    RowViews swiped;
    bool swiped_left = false;
    int did_swipe_calls = 0;

    int number_of_rows(LUMTableView&) override { return int(items.size()); }
    RowViewPtr row_view_for_row(LUMTableView& table, int row) override {
        auto view = table.get_unused_row(row);
        view->set_object(std::make_shared<const ListItem>(items.at(size_t(row))));
        return view;
    }
    std::shared_ptr<LUMCellView> make_cell_view(LUMTableView&) override { return with_parts ? lum_make<LUMCellView>() : nullptr; }
    std::shared_ptr<LUMRowActionView> make_action_view(LUMTableView&) override {
        return with_parts ? lum_make<LUMRowActionView>() : nullptr;
    }
    bool can_select(LUMTableView&, int row, bool) override { return !(refuse_row_0 && row == 0); }
    void row_selection_changed(LUMTableView&, int row, bool selected, bool by_user) override {
        log.push_back("sel " + std::to_string(row) + (selected ? " on" : " off") + (by_user ? " user" : ""));
    }
    void rows_selection_changed(LUMTableView&, const std::vector<int>& rows, bool, bool) override {
        log.push_back("all " + std::to_string(rows.size()));
    }
    CVTLUMTableSwipeActions swipe_actions_for_rows(LUMTableView&, const RowViews&) override { return actions; }
    int swipe_disposition(LUMTableView&, LUMRowView&, bool) override { return disposition; }
    void did_swipe_rows(LUMTableView&, const RowViews& rows, bool toward_left) override {
        ++did_swipe_calls;
        swiped = rows;
        swiped_left = toward_left;
    }
};

inline std::shared_ptr<LUMTableView> make_table(const std::shared_ptr<ListDelegate>& delegate, double width, double height,
                                                double row_height) {
    auto table = lum_make<LUMTableView>();
    {
        layers::ScopedTransaction quiet(true);
        table->set_frame({0, 0, width, height});
    }
    table->row_height = row_height;
    table->table_delegatex = delegate;
    return table;
}

inline std::vector<int> items_upto(int count) {
    std::vector<int> items;
    for (int i = 0; i < count; ++i) items.push_back(i);
    return items;
}

// The item each shown row's view carries, or -1 for a row without a view (-2 for a row shown twice, -3 for a view
// without its item).
inline std::vector<int> shown_items(const LUMTableView& table) {
    std::vector<int> out;
    for (int row : table.visible_rows(0)) {
        int found = -1;
        for (auto& view : table.row_views) {
            if (view->row != row) continue;
            auto* item = dynamic_cast<const ListItem*>(view->object.get());
            found = found == -1 ? (item ? item->value : -3) : -2;
        }
        out.push_back(found);
    }
    return out;
}

class TableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
};

}  // namespace vantor::test
