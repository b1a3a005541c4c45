#pragma once
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "CVTLUMSingleTableUpdater.h"
#include "LUMScrollView.h"
#include "LUMTableViewProtocol.h"
#include "Platform/Foundation/Operation.h"

namespace vantor {

// A single-column table of rows of one height, drawn with layers in a scroll view. Row views exist only for
// the rows near the visible area; the others wait in a pool that is reused last-in first-out. The weak delegate
// says how many rows there are and fills the row views. Main thread only.
class LUMTableView : public LUMView, public LUMScrollViewProtocol {
public:
    LUMTableView();

    std::weak_ptr<LUMTableViewProtocol> table_delegatex;
    std::shared_ptr<LUMScrollView> scroll_view;
    RowViews row_views;
    RowViews unused_row_views;
    int min_selected_row = 0;
    int max_selected_row = 0;
    int lastx_selected_row = 0;
    double table_height = 0;
    std::set<int> selected_rows;
    int number_of_rows = 0;
    double row_height = 30.0;
    bool allow_multiple_selection = false;
    bool allow_empty_selection = true;
    bool use_cells = false;
    layers::Point previous_drag_point;
    layers::Point start_drag_point;
    bool horizontal_swiping = false;
    RowViews horizontal_swipe_rows;
    bool is_bulk = false;
    std::set<int> bulk_row_numbers;
    bool use_horizontal_swipe = false;
    double horizontal_swipe_enabled_action_limit = 100.0;
    double progressive_swipe = 0;

    void initialize() override;
    virtual void setup_table();

    // Model, pool and reload.
    virtual void remove_all_row_views();
    virtual void reload_from_scratch();
    virtual void reload_data(bool notify_reloaded, bool refresh_rows);
    virtual std::vector<int> visible_rows(int margin) const;
    virtual void update_table_height();
    virtual RowViewPtr get_unused_row(int row);
    virtual RowViewPtr make_row(int row);
    virtual void scroll_to_row(int row, bool at_top, bool animated);
    // Draws every row again with new views (a new appearance), keeping the selection and the scroll offset;
    // after the batches queued now.
    void redraw_rows();
    // The view that shows a row, or none.
    RowViewPtr view_for_row(int row) const;
    // Row views made since the table was made (the pool's effect, for tests and the benchmark).
    int rows_made() const { return rows_made_; }

    // Selection and input.
    virtual void select_row(int row, const LUMEvent* event, int key_direction);
    virtual void set_row_selected(int row, bool selected, bool notify, bool remember_last, bool by_user);
    virtual void select_rows(const std::set<int>& rows);
    virtual void select_all();
    virtual void deselect_rows_except(std::optional<int> keep, bool all, bool notify);
    virtual void update_selection_bounds();
    // The row under an event's pointer, or none below the last row.
    std::optional<int> pointer_row(const LUMEvent& event) const;
    layers::Point content_point(const LUMEvent& event) const;

    // Swipes.
    virtual void swipe_moved(const LUMEvent* event, bool from_trackpad, double x, double y);
    virtual void swipe_ended(double x);
    virtual void perform_swipe(bool toward_left);
    virtual double damped_swipe_offset(double offset) const;
    virtual void trackpad_swipe_changed(const LUMEvent& event);

    // Animated change batches: each one animates after the one before has finished.
    void apply_updater_changes(const CVTLUMSingleTableUpdater& batch);
    // A batch queued before the last full reload changes nothing: the reload showed the rows as they stand.
    void animate_updater(const CVTLUMSingleTableUpdater& batch, int generation, const std::function<void()>& finished);
    // Whether a batch is queued or animating.
    bool is_animating_batches() const;
    // Runs the work on the main queue once the batches queued now have ended (at once when none is).
    void after_batches(std::function<void()> work);
    // Called as each batch ends. Batches that were queued behind one another were filled from the delegate's
    // newest rows while they carried older numbers: the last of them fills the shown rows again.
    void batch_finished(const Operation* batch);

    // Delegate forwarders (a subclass reroutes them).
    virtual int ask_number_of_rows();
    virtual RowViewPtr ask_row_view_for_row(int row);
    virtual RowViewPtr ask_new_row_view();
    virtual void tell_right_click(int row, const LUMEvent& event);
    virtual void tell_row_selection_changed(int row, bool selected, bool by_user);
    virtual bool ask_can_select(int row, bool by_user);
    virtual void tell_rows_reloaded(const RowViews& views);

    // View hooks.
    bool accepts_first_responder(const LUMEvent&) override { return true; }
    bool accepts_mouse_down(const LUMEvent&) override { return true; }
    bool accepts_menu(const LUMEvent&) override { return true; }
    bool accepts_key_events(const LUMEvent&) override { return true; }
    bool accepts_drag(const LUMEvent&) override { return true; }
    void begin_drag(const LUMEvent& event) override;
    void end_drag(const LUMEvent& event) override;
    void mouse_dragged(const LUMEvent& event) override;
    void mouse_down(const LUMEvent& event) override;
    // A new size: the rows take the width and the rows that came into view are filled.
    void bounds_changed() override;
    Glib::RefPtr<Gio::MenuModel> menu_for_event(const LUMEvent& event) override;
    void right_mouse_up(const LUMEvent& event) override;
    bool key_down(const LUMEvent& event) override;

    // Scroll delegate.
    void scroll_view_did_scroll(lum_scroll source, bool animated, double x, double y) override;
    void scroll_view_did_end_pull_to_refresh() override;
    void horizontal_swipe_began(const LUMEvent& event) override;
    void horizontal_swipe_changed(const LUMEvent& event) override;
    void horizontal_swipe_ended(const LUMEvent& event) override;

protected:
    std::shared_ptr<LUMTableView> self() { return std::static_pointer_cast<LUMTableView>(shared_from_this()); }
    void attach_to_document(const RowViewPtr& view);
    void detach_row_view(LUMRowView& view);
    void scroll_back_to_top();
    void place_row(LUMRowView& view, int row, double lift = 0);
    // The row and its parts at the table's width, the parts keeping their swipe offsets.
    void fit_row_width(LUMRowView& view, double width);
    // Takes every row view out of the document, leaving the selection as it is.
    void drop_row_views();
    void animate_changes(const std::set<int>& inserted, const std::set<int>& deleted, const std::function<void()>& finished);

private:
    int rows_made_ = 0;
    // Batches queued whose rows are not renumbered yet: until they are, the views carry the numbers of the rows
    // as shown, not of the delegate's rows, and no view is made for a row.
    int waiting_batches_ = 0;
    int reload_generation_ = 0;
    // The deleted rows' views while they animate out: no row takes them meanwhile.
    RowViews leaving_views_;
    layers::Size laid_out_size_;
    std::weak_ptr<Operation> last_batch_;
    bool batches_overlapped_ = false;
};

using LUMTableViewPtr = std::shared_ptr<LUMTableView>;

}  // namespace vantor
