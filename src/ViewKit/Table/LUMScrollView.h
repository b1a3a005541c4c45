#pragma once
#include <glib.h>

#include <cstdint>
#include <memory>

#include "ViewKit/Controls/LUMDragView.h"
#include "ViewKit/Layers/LUMView.h"

namespace vantor {

enum class knob_visibility : uint8_t { all = 0, horizontal = 1, vertical = 2, none = 3 };

// Where a change of the scroll offset came from.
enum class lum_scroll : uint8_t { wheel = 0, drag_knob = 1, programmatic = 2, resize = 3, other = 4 };

// The clip layer: its bounds origin is the scroll offset.
class LUMScrollerView : public LUMView {};
// The content layer inside the clip layer.
class LUMDocumentView : public LUMView {};
// A thin scroll indicator the user can drag.
class LUMKnobView : public LUMDragView {};

class LUMScrollViewProtocol {
public:
    virtual ~LUMScrollViewProtocol() = default;
    virtual void scroll_view_did_scroll(lum_scroll source, bool animated, double x, double y) = 0;
    virtual void scroll_view_did_end_pull_to_refresh() = 0;
    virtual void horizontal_swipe_began(const LUMEvent& event) = 0;
    virtual void horizontal_swipe_changed(const LUMEvent& event) = 0;
    virtual void horizontal_swipe_ended(const LUMEvent& event) = 0;
};

// A scrolling container of layers: a clip layer moved by its bounds origin, two draggable knobs, smoothed
// wheel scrolling, a rubber band above the top with pull-to-refresh, and horizontal trackpad swipes passed to
// the delegate. The hosting view is flipped: offset y 0 is the top of the content.
class LUMScrollView : public LUMView, public LUMDragViewProtocol {
public:
    LUMScrollView();
    ~LUMScrollView() override;

    std::shared_ptr<LUMScrollerView> scroller;
    std::shared_ptr<LUMDocumentView> document;
    std::shared_ptr<LUMKnobView> vertical_knob;
    std::shared_ptr<LUMKnobView> horizontal_knob;
    bool scroll_enabled = true;
    bool trackpad_swipe_enabled = false;
    bool enable_pull_to_refresh = false;
    double span_vertical_pull_to_refresh = 100.0;
    std::weak_ptr<LUMScrollViewProtocol> scroll_delegatex;
    double span_vertical_knob_from_right = 1.0;
    vantor::knob_visibility knob_visibility = vantor::knob_visibility::all;
    layers::Size content_size;
    bool horizontal_trackpad = false;
    bool ending_pull_to_refresh = false;

    void initialize() override;
    virtual void setup();
    virtual void set_pull_to_refresh_view(const LUMViewPtr& layer);
    virtual layers::Rect visible_rect() const;
    virtual void snap_back();
    virtual void end_pull_to_refresh();

    struct Clamped {
        double x = 0, y = 0;
        bool unchanged = true;
    };
    Clamped clamped_scroll_point(double x, double y) const;
    void scroll_to(lum_scroll source, bool animated, double x, double y);
    void scroll_by(lum_scroll source, const LUMEvent* event, bool animated, bool has_phase, double dx, double dy);
    void set_scroll_origin(lum_scroll source, bool animated, double x, double y);
    void layout_knobs();
    void layout_vertical_knob() { layout_knobs(); }
    void update_knob_visibility();
    size_t insert_layer(const LUMViewPtr& layer, size_t index, bool fit);
    void fit_content_to_sublayers();
    void end_scrolling();
    void knob_dragged(LUMKnobView& knob);

    // The offset with non-finite components read as 0, and the overflows.
    layers::Point scroll_offset() const;
    double vertical_overflow() const;
    double horizontal_overflow() const;
    // How far one wheel notch moves a page of the given length, as GTK's scrolled windows move.
    static double wheel_step(double page);
    // Whether a delayed end of a wheel pull is pending (tests).
    bool end_scrolling_pending() const { return end_scrolling_source_ != 0; }

    bool accepts_scroll_wheel(const LUMEvent& event) override;
    void scroll_wheel(const LUMEvent& event) override;
    void bounds_changed() override;
    void drag_view_did_drag(LUMDragView& view) override;

private:
    void attach(LUMView& parent, const LUMViewPtr& child);
    void schedule_end_scrolling();
    guint end_scrolling_source_ = 0;
};

}  // namespace vantor
