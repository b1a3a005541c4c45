#pragma once
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <memory>
#include <string>
#include <vector>

#include "DrawnLayers.h"
#include "Platform/Layers/Transaction.h"
#include "ViewKit/Table/LUMTableView.h"

namespace vantor::test {

// The record a row of the plain list shows.
struct ListItem : LUMRowObject {
    explicit ListItem(int v) : value(v) {}
    int value;
};

// A cell that draws its item's number across the row and a tint while selected.
class TextCell : public LUMCellView {
public:
    std::shared_ptr<layers::TextLayer> label = layers::TextLayer::make();
    void initialize() override {
        LUMCellView::initialize();
        add_sublayer(label);
    }
    void set_frame(const layers::Rect& frame) override {
        LUMCellView::set_frame(frame);
        label->set_frame({0, 0, frame.size.width, frame.size.height});
    }
    void set_object(LUMRowObjectPtr value) override {
        LUMCellView::set_object(value);
        auto* item = dynamic_cast<const ListItem*>(value.get());
        label->set_string(item ? std::to_string(item->value) : "?");
    }
    void set_selected(bool value) override {
        LUMCellView::set_selected(value);
        set_background_color(value ? std::optional(layers::Color::rgb(0, 0, 1, 0.2)) : std::nullopt);
    }
};

// A delegate over a plain list of items: each row view carries its item as its object.
class ListDelegate : public LUMTableViewProtocol {
public:
    std::vector<int> items;
    std::vector<std::string> log;
    bool refuse_row_0 = false;
    bool with_parts = false;
    bool with_text = false;  // cells that draw their items (the table's use_cells on)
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
    std::shared_ptr<LUMCellView> make_cell_view(LUMTableView&) override {
        if (with_text) return lum_make<TextCell>();
        return with_parts ? lum_make<LUMCellView>() : nullptr;
    }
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

// What the table draws in each of its rows' bands, read from the drawn layers: the texts, and "tint" for a drawn
// selection tint.
inline std::map<int, std::vector<std::string>> drawn_rows(LUMTableView& table) {
    auto within = table.bounds();
    double offset = table.scroll_view->scroll_offset().y;
    auto bands = drawn_texts_by_band(table, within, table.row_height, offset);
    for (auto& drawn : drawn_layers(table, within)) {
        if (!dynamic_cast<const TextCell*>(drawn.layer) || !drawn.layer->background_color()) continue;
        bands[int(std::floor((drawn.rect.mid_y() - within.origin.y + offset) / table.row_height))].push_back("tint");
    }
    return bands;
}

// Checks the drawn rows against the plain model: each fully shown row draws its item once (and its tint when
// selected), no row draws two things, and nothing is drawn below the last row.
inline void expect_drawn_as_model(LUMTableView& table, const std::vector<int>& model, const std::string& where) {
    auto bands = drawn_rows(table);
    for (int row : table.visible_rows(0)) {
        std::vector<std::string> expected{std::to_string(model.at(size_t(row)))};
        if (table.selected_rows.contains(row)) expected.push_back("tint");
        EXPECT_EQ(bands[row], expected) << where << " row " << row;
    }
    for (auto& [band, texts] : bands) {
        EXPECT_LE(texts.size(), table.selected_rows.contains(band) ? 2u : 1u) << where << " band " << band;
        if (band >= int(model.size())) {
            EXPECT_TRUE(texts.empty()) << where << " band " << band << " below the rows";
        }
    }
}

class TableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
};

}  // namespace vantor::test
