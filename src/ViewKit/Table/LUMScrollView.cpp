/*
 * Scrolls a document layer by moving the bounds origin of the scroller that clips it, and keeps
 * two knobs in step. Wheel and touchpad events pass from scroll_wheel through scroll_by, which
 * damps a pull above the top, to scroll_to, which clamps and sets the offset; a dragged knob goes
 * straight to set_scroll_origin. content_size and the frame give the overflows on which clamping,
 * knob places and knob visibility rest, so a change of content must update it, as
 * fit_content_to_sublayers does. initialize must run on a view already held by a shared_ptr.
 */
#include "LUMScrollView.h"

#include <cmath>

#include "Platform/Layers/Transaction.h"

namespace vantor {

using layers::Point;
using layers::Rect;
using layers::ScopedTransaction;
using layers::Transaction;

namespace {
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0; }
constexpr double wheel_end_delay_seconds = 0.4;
}  // namespace

// Grows more slowly than the page: 1000 points give a step of 100. A page of zero or negative
// length gives 0, since a fractional power of a negative number is NaN.
double LUMScrollView::wheel_step(double page) { return page > 0 ? std::pow(page, 2.0 / 3.0) : 0; }

LUMScrollView::LUMScrollView()
    : scroller(std::make_shared<LUMScrollerView>()),
      document(std::make_shared<LUMDocumentView>()),
      vertical_knob(std::make_shared<LUMKnobView>()),
      horizontal_knob(std::make_shared<LUMKnobView>()) {}

// Removing a pending source also runs its destroy notify, which frees the weak pointer that
// schedule_end_scrolling allocated.
LUMScrollView::~LUMScrollView() {
    if (end_scrolling_source_) g_source_remove(end_scrolling_source_);
}

// The four child layers are initialized before setup, which attaches and configures them.
void LUMScrollView::initialize() {
    LUMView::initialize();
    scroller->initialize();
    document->initialize();
    vertical_knob->initialize();
    horizontal_knob->initialize();
    setup();
}

void LUMScrollView::attach(LUMView& parent, const LUMViewPtr& child) { parent.add_sub_view(child); }

void LUMScrollView::setup() {
    disable_implicit_animations();
    scroller->set_autoresizing_mask(layers::autoresize_width_sizable | layers::autoresize_height_sizable);  // 18
    attach(*this, scroller);
    document->set_autoresizing_mask(layers::autoresize_none);
    attach(*scroller, document);
    document->disable_implicit_animations();
    vertical_knob->set_autoresizing_mask(layers::autoresize_min_x_margin);    // 1
    horizontal_knob->set_autoresizing_mask(layers::autoresize_min_y_margin);  // 8
    attach(*this, vertical_knob);
    attach(*this, horizontal_knob);

    ScopedTransaction quiet(true);
    // The content starts as large as the view, so both overflows are 0 and the knobs stay out of
    // sight until content_size grows.
    content_size = frame().size;
    document->set_frame({{0, 0}, content_size});
    update_knob_visibility();
    document->set_frame(bounds());
    scroller->set_frame(bounds());

    Rect f = frame();
    // The same place layout_knobs computes later: in a view 300 wide with the default span of 1, x
    // is 300 - 1 - 6 = 293.
    vertical_knob->set_frame({f.size.width - span_vertical_knob_from_right - 6, 0, 6, 40});
    vertical_knob->set_background_color(layers::Color::rgb(0, 0, 0, 0.4));
    vertical_knob->set_corner_radius(3);
    vertical_knob->drag_type = lum_drag::vertical;
    horizontal_knob->set_frame({0, f.size.height - 6, 40, 6});
    horizontal_knob->set_background_color(layers::Color::rgb(0, 0, 0, 0.8));
    horizontal_knob->set_corner_radius(3);
    horizontal_knob->drag_type = lum_drag::horizontal;
    // shared_from_this needs an owning shared_ptr, which is why this wiring cannot be done in the
    // constructor.
    auto self = std::static_pointer_cast<LUMScrollView>(shared_from_this());
    vertical_knob->drag_delegatex = std::static_pointer_cast<LUMDragViewProtocol>(self);
    horizontal_knob->drag_delegatex = std::static_pointer_cast<LUMDragViewProtocol>(self);
    // The flag keeps a listener that is already registered from being added a second time.
    if (!registered_bound_listener) register_bounds_listener();
}

Point LUMScrollView::scroll_offset() const {
    Point o = scroller->bounds().origin;
    return {finite_or_zero(o.x), finite_or_zero(o.y)};
}

// An overflow is the largest offset on its axis; it is 0, not negative, when the content is
// smaller than the view.
double LUMScrollView::vertical_overflow() const { return std::max(0.0, content_size.height - frame().size.height); }
double LUMScrollView::horizontal_overflow() const { return std::max(0.0, content_size.width - frame().size.width); }

// The part of the content in view. During a pull the negative origin is read as 0, so callers that
// look up rows from it never start above the first one.
Rect LUMScrollView::visible_rect() const {
    Rect r = scroller->bounds();
    auto origin = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    return {origin(r.origin.x), origin(r.origin.y), finite_or_zero(r.size.width), finite_or_zero(r.size.height)};
}

// Limits a wanted offset to the content and rounds it down to whole points. With content 2000 high
// in a view of 700, a y of 1500.5 becomes 1300. A negative y is kept only when pull-to-refresh is
// enabled, while x always stops at 0. When the limited point equals the current offset, unchanged
// is true and the caller's own x and y come back unlimited, so they must not be used then.
LUMScrollView::Clamped LUMScrollView::clamped_scroll_point(double x, double y) const {
    double ny = y;
    if (y < 0 && !enable_pull_to_refresh) ny = 0;
    if (ny > vertical_overflow()) ny = vertical_overflow();
    double nx = std::min(std::max(0.0, x), horizontal_overflow());
    Point current = scroll_offset();
    if (nx == current.x && ny == current.y) return {x, y, true};
    return {std::floor(nx), std::floor(ny), false};
}

void LUMScrollView::scroll_to(lum_scroll source, bool animated, double x, double y) {
    Clamped c = clamped_scroll_point(x, y);
    if (c.unchanged) return;
    if (!animated) {
        // The transaction covers the offset and the knobs together, so both jump without an
        // implicit animation.
        ScopedTransaction quiet(true);
        set_scroll_origin(source, false, c.x, c.y);
        layout_knobs();
        return;
    }
    // The completion block holds the view weakly, so a running animation does not keep it alive.
    std::weak_ptr<LUMScrollView> weak = std::static_pointer_cast<LUMScrollView>(shared_from_this());
    Transaction::begin();
    Transaction::set_animation_duration(0.25);
    Transaction::set_animation_timing_function(layers::TimingFunction::ease_out());
    // For an animated scroll the delegate hears of the move here, after the animation, and not
    // when the bounds are set.
    Transaction::set_completion_block([weak, source, c] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->scroll_delegatex.lock()) delegate->scroll_view_did_scroll(source, true, c.x, c.y);
    });
    Rect b = scroller->bounds();
    scroller->set_bounds({{c.x, c.y}, b.size});
    // Must follow set_bounds, because it reads the offset back from the scroller; being inside the
    // transaction, the knobs take the same duration and curve.
    layout_knobs();
    Transaction::commit();
}

// Sets the offset as given, with no clamping and no knob layout; callers see to both. An offset
// equal to the current one returns early, so the delegate is not told of a move that did not
// happen.
void LUMScrollView::set_scroll_origin(lum_scroll source, bool animated, double x, double y) {
    Rect b = scroller->bounds();
    if (b.origin.x == x && b.origin.y == y) return;
    scroller->set_bounds({{x, y}, b.size});
    if (auto delegate = scroll_delegatex.lock()) delegate->scroll_view_did_scroll(source, animated, x, y);
}

// Turns a relative move into a target for scroll_to. Only wheel input with pull-to-refresh enabled
// is damped above the top; other sources pass their sum on as it is.
void LUMScrollView::scroll_by(lum_scroll source, const LUMEvent* event, bool animated, bool has_phase, double dx, double dy) {
    Point c = scroll_offset();
    double ny = c.y + dy;
    double target_y = ny;
    if (enable_pull_to_refresh && source == lum_scroll::wheel) {
        // A notched wheel also has no scroll_phase, so this flag means momentum only when it is
        // read together with has_phase.
        bool momentum_only = event && event->ns_event.scroll_phase == InputEvent::phase_none;
        double s = span_vertical_pull_to_refresh;
        if (has_phase && ny < 0 && momentum_only) {
            target_y = 0;  // momentum never pulls above the top
        } else if (c.y < 0 || (!has_phase && ny < 0)) {
            // A wheel notch is long: the band is damped from the first one.
            if (!has_phase) {
                // The farther the pull, the less each notch adds. With s = 100, a sum of -100
                // gives -170 * log10(2), about -51, and scroll_to rounds it down to -52.
                target_y = ny == 0 ? 0 : -1.7 * s * std::log10(std::abs(ny) / s + 1);
            } else if (momentum_only) {
                target_y = 0;
            } else {
                // Fingers on a touchpad get a looser band than a wheel: with s = 100, m is 150 and
                // a sum of -150 gives -450 * log10(2), about -135. The first step across the top
                // is not damped, since this branch needs an offset that is already negative.
                double m = 1.5 * s;
                target_y = ny == 0 ? 0 : -3 * m * std::log10(std::abs(ny) / m + 1);
            }
        }
    }
    scroll_to(source, animated, c.x + dx, target_y);
}

bool LUMScrollView::accepts_scroll_wheel(const LUMEvent&) {
    if (!scroll_enabled) return false;
    if ((knob_visibility == vantor::knob_visibility::all || knob_visibility == vantor::knob_visibility::vertical) &&
        !(vertical_overflow() > 0)) {
        return false;
    }
    if (knob_visibility == vantor::knob_visibility::vertical || knob_visibility == vantor::knob_visibility::none) return true;
    return horizontal_overflow() > 0;
}

void LUMScrollView::scroll_wheel(const LUMEvent& event) {
    const InputEvent& e = event.ns_event;
    // Touchpad gestures carry a phase or a momentum phase and notched wheels carry neither; the
    // swipe, the damping and the way a pull ends all depend on this.
    bool has_phase = e.scroll_phase != InputEvent::phase_none || e.momentum_phase != InputEvent::phase_none;
    if (e.scroll_phase == InputEvent::phase_began) ending_pull_to_refresh = false;
    // The platform's precise deltas: GTK's pixel deltas, positive toward the end of the content.
    if (trackpad_swipe_enabled && has_phase) {
        auto delegate = scroll_delegatex.lock();
        if (delegate) {
            // Once a gesture counts as horizontal, its changes go to the delegate and do not
            // scroll; a change without a horizontal part falls through to normal scrolling.
            if (horizontal_trackpad && e.scroll_phase == InputEvent::phase_changed && e.scroll_dx != 0) {
                delegate->horizontal_swipe_changed(event);
                return;
            }
            if (e.scroll_phase == InputEvent::phase_began) {
                // The direction is settled by the first event of the gesture: dx 5 and dy 2 make
                // it horizontal, equal values leave it vertical. The flag then holds until the
                // gesture ends.
                if (!horizontal_trackpad) horizontal_trackpad = std::abs(e.scroll_dx) > std::abs(e.scroll_dy);
                if (horizontal_trackpad) {
                    delegate->horizontal_swipe_began(event);
                    return;
                }
            }
            if (horizontal_trackpad && e.scroll_phase == InputEvent::phase_ended) {
                horizontal_trackpad = false;
                delegate->horizontal_swipe_ended(event);
                return;
            }
        }
    }
    // Momentum events may still arrive after the fingers lift; dropping them keeps them from
    // fighting the animation back to the top. The next phase_began clears the flag above.
    if (ending_pull_to_refresh) return;
    // As GTK's own lists: a wheel notch (or a precise wheel's fraction of one) moves the page's size to the power
    // 2/3, about 79 points over a 700-point list; a touchpad's pixels move as many points.
    double step_y = e.scroll_in_pixels ? 1.0 : wheel_step(frame().size.height);
    double step_x = e.scroll_in_pixels ? 1.0 : wheel_step(frame().size.width);
    double dx, dy;
    if (e.option() && horizontal_overflow() > 0) {
        dx = e.scroll_dy * step_x;  // Option turns the vertical wheel sideways
        dy = 0;
    } else {
        dx = e.scroll_dx * step_x;
        dy = e.scroll_dy * step_y;
    }
    scroll_by(lum_scroll::wheel, &event, true, has_phase, dx, dy);
    // Checked after scroll_by, so it sees the offset this event has just set. A touchpad reports
    // the end of its gesture, but a wheel does not, so there a timer stands in for it.
    if (enable_pull_to_refresh && scroll_offset().y < 0) {
        if (has_phase) {
            if (e.scroll_phase == InputEvent::phase_ended) end_pull_to_refresh();
        } else {
            schedule_end_scrolling();
        }
    }
}

// Each notch replaces the pending timer, so end_scrolling runs 0.4 seconds after the last one.
void LUMScrollView::schedule_end_scrolling() {
    if (end_scrolling_source_) g_source_remove(end_scrolling_source_);
    auto* weak = new std::weak_ptr<LUMScrollView>(std::static_pointer_cast<LUMScrollView>(shared_from_this()));
    end_scrolling_source_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, guint(wheel_end_delay_seconds * 1000),
        [](gpointer data) -> gboolean {
            if (auto self = static_cast<std::weak_ptr<LUMScrollView>*>(data)->lock()) {
                // Cleared before anything else because the source goes away on return; a stale id
                // would later be passed to g_source_remove.
                self->end_scrolling_source_ = 0;
                self->end_scrolling();
            }
            return G_SOURCE_REMOVE;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<LUMScrollView>*>(data); });
}

void LUMScrollView::end_scrolling() { snap_back(); }

// Ends a wheel pull. Unlike end_pull_to_refresh, it tells the delegate right away instead of when
// the animation completes.
void LUMScrollView::snap_back() {
    if (!(scroll_offset().y < 0)) return;
    Rect b = scroller->bounds();
    scroller->set_bounds({{0, 0}, b.size});  // the scroller's own implicit animation applies
    if (auto delegate = scroll_delegatex.lock()) delegate->scroll_view_did_end_pull_to_refresh();
}

void LUMScrollView::end_pull_to_refresh() {
    if (!(scroll_offset().y < 0)) return;
    // Set before the animation starts, so that scroll_wheel ignores the rest of this gesture.
    ending_pull_to_refresh = true;
    std::weak_ptr<LUMScrollView> weak = std::static_pointer_cast<LUMScrollView>(shared_from_this());
    Transaction::begin();
    Transaction::set_animation_duration(0.2);
    Transaction::set_animation_timing_function(layers::TimingFunction::ease_out());
    Transaction::set_completion_block([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->scroll_delegatex.lock()) delegate->scroll_view_did_end_pull_to_refresh();
    });
    Rect b = scroller->bounds();
    scroller->set_bounds({{0, 0}, b.size});
    layout_knobs();
    Transaction::commit();
}

// The layer's height must be set before this call, because its place and the damping span are
// derived from it. A layer 60 high is put at y -60, just above the content, and leaves a span of
// 40.
void LUMScrollView::set_pull_to_refresh_view(const LUMViewPtr& layer) {
    enable_pull_to_refresh = true;
    double h = layer->frame().size.height;
    span_vertical_pull_to_refresh = h;
    {
        ScopedTransaction quiet(true);
        layer->set_frame({0, -h, scroller->bounds().size.width, h});
    }
    attach(*scroller, layer);
    span_vertical_pull_to_refresh = h - 20;
}

// Maps the offset onto the knob's track. In a view of 700 with content of 2000 and a knob of 40,
// offset 650 of 1300 puts the knob at 660 * 650 / 1300 = 330. An axis without overflow is skipped,
// which also avoids dividing by zero.
void LUMScrollView::layout_knobs() {
    if (knob_visibility == vantor::knob_visibility::none) return;
    Rect f = frame();
    Point o = scroll_offset();
    if (double v = vertical_overflow(); v > 0) {
        Rect k = vertical_knob->frame();
        double y = (f.size.height - k.size.height) * o.y / v;
        vertical_knob->set_frame({f.size.width - k.size.width - span_vertical_knob_from_right, std::isfinite(y) ? y : 0, k.size.width,
                                  k.size.height});
    }
    if (double h = horizontal_overflow(); h > 0) {
        Rect k = horizontal_knob->frame();
        double x = (f.size.width - k.size.width) * o.x / h;
        horizontal_knob->set_frame({std::isfinite(x) ? x : 0, f.size.height - k.size.height, k.size.width, k.size.height});
    }
}

void LUMScrollView::update_knob_visibility() {
    // A managed knob is shown or concealed through its opacity, and only when that changes, while
    // a knob the mode rules out is hidden altogether.
    auto manage = [](LUMKnobView& knob, double overflow) {
        if (overflow > 0 && knob.opacity() < 1) knob.set_opacity(1);
        if (!(overflow > 0) && knob.opacity() > 0) knob.set_opacity(0);
    };
    auto hide = [](LUMKnobView& knob) {
        if (!knob.hidden()) knob.set_hidden(true);
    };
    switch (knob_visibility) {
        case vantor::knob_visibility::horizontal:
            hide(*vertical_knob);
            manage(*horizontal_knob, horizontal_overflow());
            break;
        case vantor::knob_visibility::vertical:
            hide(*horizontal_knob);
            manage(*vertical_knob, vertical_overflow());
            break;
        case vantor::knob_visibility::none:
            hide(*vertical_knob);
            hide(*horizontal_knob);
            break;
        case vantor::knob_visibility::all:
            manage(*vertical_knob, vertical_overflow());
            manage(*horizontal_knob, horizontal_overflow());
            break;
    }
}

void LUMScrollView::knob_dragged(LUMKnobView& knob) {
    Rect f = frame();
    Rect k = knob.frame();
    Point o = scroll_offset();
    double x = o.x, y = o.y;
    // The inverse of layout_knobs: on a track of 660 with an overflow of 1300, a knob at 330 gives
    // offset 650.
    if (&knob == vertical_knob.get()) {
        double track = f.size.height - k.size.height;
        y = track > 0 ? vertical_overflow() * k.origin.y / track : 0;  // a knob as long as the view: offset 0
    } else {
        double track = f.size.width - k.size.width;
        x = track > 0 ? horizontal_overflow() * k.origin.x / track - 2 : 0;
    }
    ScopedTransaction quiet(true);
    // set_scroll_origin, unlike scroll_to, does not lay out the knobs, so the dragged knob stays
    // where the pointer put it.
    set_scroll_origin(lum_scroll::drag_knob, false, std::floor(x), std::floor(y));
}

void LUMScrollView::drag_view_did_drag(LUMDragView& view) {
    if (auto* knob = dynamic_cast<LUMKnobView*>(&view)) knob_dragged(*knob);
}

void LUMScrollView::bounds_changed() {
    ScopedTransaction quiet(true);
    // A view that has grown taller than its content has nothing left to scroll, so an offset kept
    // from the smaller size goes back to the top.
    if (bounds().size.height > content_size.height) {
        set_scroll_origin(lum_scroll::resize, false, scroll_offset().x, 0);
    }
    update_knob_visibility();
}

// Gives the layer the document's host view before it joins the tree. An index at or past the end
// appends: with 3 sublayers, index 10 adds the layer and returns 3, so callers should keep the
// returned index.
size_t LUMScrollView::insert_layer(const LUMViewPtr& layer, size_t index, bool fit) {
    layer->nsview = document->nsview;
    layer->propagate_host_view(layer->nsview);
    layer->refresh_scale_and_appearance();
    size_t count = document->sublayers().size();
    if (index < count) {
        document->insert_sublayer(layer, index);
        if (fit) fit_content_to_sublayers();
        return index;
    }
    document->add_sublayer(layer);
    return document->sublayers().size() - 1;
}

// Sizes the content to the farthest right and bottom edges of the sublayers: frames spanning y 0
// to 40 and 40 to 90 give a height of 90. If no edge lies beyond the origin, the document keeps
// its size.
void LUMScrollView::fit_content_to_sublayers() {
    double w = 0, h = 0;
    for (auto& sub : document->sublayers()) {
        Rect f = sub->frame();
        w = std::max(w, f.max_x());
        h = std::max(h, f.max_y());
    }
    if (w > 0 || h > 0) document->set_frame({0, 0, w, h});
    content_size = document->frame().size;
    document->set_frame({{0, 0}, content_size});
    update_knob_visibility();
}

}  // namespace vantor
