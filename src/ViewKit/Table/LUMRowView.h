#pragma once
#include <memory>
#include <optional>
#include <string>

#include "LUMRowObject.h"
#include "LUMTableRecords.h"
#include "ViewKit/Layers/LUMView.h"

namespace vantor {

class LUMTableView;
class LUMRowView;

// What every part of a row shares: the row shown, its selection, its table and the delegate's object.
class LUMBaseRowView : public LUMView {
public:
    int row = 0;  // -1 while an animated deletion is under way
    bool selected = false;
    std::weak_ptr<LUMTableView> table;  // weak: the table holds its rows
    LUMRowObjectPtr object;

    virtual void set_selected(bool value) { selected = value; }
    virtual void row_created() {}
    virtual void set_object(LUMRowObjectPtr value) { object = std::move(value); }
    virtual void layout_row() {}
    virtual void refresh_row() {}
    virtual bool is_bulk_swipe(const LUMEvent*) { return false; }
    virtual void set_swipe_actions(const std::optional<CVTLUMTableSwipeActions>&) {}
    virtual void swipe_progress(bool beyond_limit, bool toward_left) { (void)beyond_limit, (void)toward_left; }
    virtual void swipe_committed(bool toward_left) { (void)toward_left; }
    virtual void swipe_cancelled() {}
    virtual void set_animating(bool) {}
    virtual void swipe_finished() {}
    // Selected and the row the selection last moved to: the row the keyboard is on.
    bool is_current_row() const;
};

// The row's visible content; subclasses draw it.
class LUMCellView : public LUMBaseRowView {
public:
    std::weak_ptr<LUMRowView> row_view;
};

// The strip behind a row that a swipe reveals; it keeps the actions it is given.
class LUMRowActionView : public LUMBaseRowView {
public:
    std::weak_ptr<LUMRowView> row_view;
    row_action_type row_action = row_action_type::none;
    std::optional<CVTLUMTableSwipeActions> swipe_actions;
    void set_swipe_actions(const std::optional<CVTLUMTableSwipeActions>& actions) override { swipe_actions = actions; }
};

// The layer the table positions: the action strip below, the cell above, and the row's hooks passed to them.
class LUMRowView : public LUMBaseRowView {
public:
    std::shared_ptr<LUMRowActionView> action_view;
    std::shared_ptr<LUMCellView> cell_view;

    // Writes the row here and in the action and cell views (the table renumbers rows through it).
    void set_row(int value);
    void set_selected(bool value) override;
    void row_created() override;
    void set_object(LUMRowObjectPtr value) override;
    void layout_row() override;
    void refresh_row() override;
    bool is_bulk_swipe(const LUMEvent* event) override;
    void set_swipe_actions(const std::optional<CVTLUMTableSwipeActions>& actions) override;
    void swipe_progress(bool beyond_limit, bool toward_left) override;
    void swipe_committed(bool toward_left) override;
    void swipe_cancelled() override;
    void set_animating(bool flag) override;
    void swipe_finished() override;
    std::string description() const;
};

}  // namespace vantor
