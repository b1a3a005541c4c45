/*
 * Supplies the sample data behind the gallery's three lists and the row view that shows it. The
 * list views pull: they ask a delegate for counts, then call row_view_for_row(), which takes a
 * TextRow from the view through text_row() and fills it with show(). An account in the accordion
 * uses LongList again, with another count and prefix, for the table in its body. Colours travel by
 * value from the pane to the delegates and on into the rows, so they must be set before a view
 * loads.
 */
#pragma once
// The gallery's lists: a table of 10,000 rows, an outline of folders and an accordion of three accounts, each
// drawn with the pane's colours.
#include <memory>
#include <string>
#include <vector>

#include "Platform/Layers/Transaction.h"
#include "ViewKit/Accordion/LUMAccordionHeaderView.h"
#include "ViewKit/Accordion/LUMAccordionView.h"
#include "ViewKit/Controls/LUMLabelView.h"
#include "ViewKit/Outline/LUMOutlineView.h"

namespace vantor::gallery {

// The pane fills this by position, and the four members share one type, so changing their order
// would swap colours without a compile error.
struct ListColors {
    layers::Color text, selection, header, background;
};

// A row with one line of text; its background shows the selection.
class TextRow : public LUMOutlineRowView {
public:
    // A copy from the last show(), because set_selected() can come later, when no delegate is at
    // hand to give the colours.
    ListColors colors;
    std::shared_ptr<LUMLabelView> label;

    // Creates the label, so it has to run before show(), which uses it unchecked. The text is
    // centred in the row: at a height of 24 it starts at (24 - 16) / 2 = 4.
    void row_created() override {
        LUMRowView::row_created();
        label = lum_make<LUMLabelView>();
        label->custom_color = true;
        add_sub_view(label);
        layers::Rect b = bounds();
        label->set_frame({8, (b.size.height - 16) / 2, b.size.width - 12, 16});
        label->text_layer->set_font_size(12);
    }
    // Each indent step moves the label 14 to the right and narrows it by as much, so its right
    // edge stays 4 short of the row's. In a row 146 wide, indent 2 gives x 36 and width 106.
    void show(const std::string& text, int indent, const ListColors& c) {
        colors = c;
        label->text_layer->set_string(text);
        label->text_layer->set_foreground_color(c.text);
        layers::Rect f = label->frame();
        label->set_frame({8.0 + 14 * indent, f.origin.y, bounds().size.width - 12 - 14 * indent, f.size.height});
        // Applies the current selection again so that the background takes on the colours just
        // stored, also when the row showed something else before.
        set_selected(selected);
    }
    void set_selected(bool value) override {
        LUMRowView::set_selected(value);
        set_background_color(value ? colors.selection : colors.background);
    }
};

// The unchecked cast relies on the make_row_view() of each delegate using this function to return
// a TextRow.
inline std::shared_ptr<TextRow> text_row(LUMTableView& table, int row) {
    return std::static_pointer_cast<TextRow>(table.get_unused_row(row));
}

// Rows "Message 1" ... "Message 10000".
class LongList : public LUMTableViewProtocol {
public:
    ListColors colors;
    int count = 10000;
    std::string prefix = "Message ";
    int number_of_rows(LUMTableView&) override { return count; }
    RowViewPtr make_row_view(LUMTableView&) override { return lum_make<TextRow>(); }
    RowViewPtr row_view_for_row(LUMTableView& table, int row) override {
        auto view = text_row(table, row);
        view->show(prefix + std::to_string(row + 1), 0, colors);
        return view;
    }
};

struct Folder : LUMRowObject {
    Folder(std::string n, std::vector<std::shared_ptr<Folder>> c = {}) : name(std::move(n)), children(std::move(c)) {}
    std::string name;
    std::vector<std::shared_ptr<Folder>> children;
};

// Folders with subfolders; a folder with children folds when its row is selected.
class FolderTree : public LUMOutlineViewProtocol {
public:
    ListColors colors;
    // Five folders at the top, three under Projects, two under Travel and one below those make 11,
    // the number of outline rows GalleryTests expects.
    std::vector<std::shared_ptr<Folder>> top{
        std::make_shared<Folder>("Inbox"),
        std::make_shared<Folder>("Projects", std::vector<std::shared_ptr<Folder>>{std::make_shared<Folder>("Alpha"),
                                                                                   std::make_shared<Folder>("Beta"),
                                                                                   std::make_shared<Folder>("Gamma")}),
        std::make_shared<Folder>("Travel", std::vector<std::shared_ptr<Folder>>{
                                               std::make_shared<Folder>("2025", std::vector<std::shared_ptr<Folder>>{
                                                                                    std::make_shared<Folder>("Spring")}),
                                               std::make_shared<Folder>("2026")}),
        std::make_shared<Folder>("Sent"), std::make_shared<Folder>("Trash")};

    // A null object stands for the root and yields the top folders. The cast holds because
    // child_of() hands out nothing but Folder objects.
    const std::vector<std::shared_ptr<Folder>>& children(const LUMRowObject* object) const {
        return object ? static_cast<const Folder*>(object)->children : top;
    }
    int number_of_children(LUMOutlineView&, const LUMRowObject* object) override { return int(children(object).size()); }
    LUMRowObjectPtr child_of(LUMOutlineView&, int index, const LUMRowObject* object) override {
        // at() throws for an index out of range; a negative one becomes a huge size_t and throws
        // as well.
        return children(object).at(size_t(index));
    }
    bool is_collapsable(LUMOutlineView&, const LUMRowObject& object) override {
        return !static_cast<const Folder&>(object).children.empty();
    }
    RowViewPtr make_row_view(LUMOutlineView&) override { return lum_make<TextRow>(); }
    RowViewPtr row_view_for_row(LUMOutlineView& outline, int row) override {
        auto view = text_row(outline, row);
        auto item = outline.item_for_row(row);
        auto& folder = static_cast<const Folder&>(*item->object);
        // Both prefixes are two characters long. An item with indent 1 gets no shift, one with
        // indent 2 is moved by 14.
        view->show((item->collapsable ? "› " : "  ") + folder.name, item->indent - 1, colors);
        return view;
    }
};

// One account: its address as the header, its folders in the body.
class AccountElement : public LUMAccordionElementProtocol {
public:
    AccountElement(std::string a, int folders, ListColors c) : address(std::move(a)), list(std::make_shared<LongList>()), colors(c) {
        list->count = folders;
        list->prefix = "Folder ";
        list->colors = c;
    }
    std::string address;
    std::shared_ptr<LongList> list;
    ListColors colors;

    // Makes the header and the table, so it must come before layout_expanded() and
    // select_current_folder(), which use table_view unchecked.
    void setup_view(LUMViewControllerView& view) override {
        auto header = lum_make<LUMAccordionHeaderView>();
        header->element = std::static_pointer_cast<LUMAccordionElementProtocol>(shared_from_this());
        header->set_background_color(colors.header);
        auto title = lum_make<LUMLabelView>();
        title->custom_color = true;
        header->add_sub_view(title);
        title->set_frame({8, 10, 200, 16});
        title->text_layer->set_string(address);
        title->text_layer->set_bold(true);
        title->text_layer->set_font_size(12);
        title->text_layer->set_foreground_color(colors.text);
        button = header;
        table_view = lum_make<LUMTableView>();
        table_view->row_height = 24;
        table_view->allow_empty_selection = false;
        table_view->table_delegatex = list;
        view.set_masks_to_bounds(true);
        view.add_sub_view(table_view);
        // Added after the table, so the header is drawn above it.
        view.add_sub_view(button);
    }
    void layout_expanded(bool, bool, double, double, double width, double height, double) override {
        layers::ScopedTransaction quiet(true);
        // The table gets what is left below the header; max() keeps its height at zero when the
        // view is lower than the header.
        table_view->set_frame({0, LUMAccordionView::header_height, width, std::max(0.0, height - LUMAccordionView::header_height)});
        table_view->reload_data(false, false);
    }
    void select_current_folder() override { table_view->select_row(0, nullptr, 0); }
    std::string description() const override { return address; }
};

class Accounts : public LUMAccordionViewProtocol {
public:
    std::vector<LUMAccordionElementPtr> elements;
    // Returns a copy, so elements added later show up only when the accordion asks again.
    std::vector<LUMAccordionElementPtr> accordion_elements() override { return elements; }
    bool is_selected_account_element(const LUMAccordionElementProtocol&) override { return false; }
};

}  // namespace vantor::gallery
