/*
 * Stacks elements in a scroll view with one expanded and the others reduced to their headers.
 * reload_elements() rebuilds the wrappers from the delegate and picks the expanded index; header
 * clicks arrive in expand_element() and size changes in bounds_changed(). All three go through
 * manage_expand(), which sets the expanded flags, has layout_elements() size the document, and
 * then places the views above, at and below the index. Heights come from element_height(), so the
 * flags must be right before anything is measured.
 */
#include "LUMAccordionView.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Layers/Transaction.h"

namespace vantor {

using layers::ScopedTransaction;
using layers::Transaction;

// setup() calls shared_from_this(), so a shared_ptr must already own the view; this work cannot
// move into a constructor.
void LUMAccordionView::initialize() {
    LUMView::initialize();
    setup();
}

void LUMAccordionView::setup() {
    disable_implicit_animations();
    ScopedTransaction quiet(true);
    scroll_view = lum_make<LUMScrollView>();
    scroll_view->set_name("accordion_scroll_view");
    scroll_view->set_frame(bounds());
    scroll_view->knob_visibility = knob_visibility::vertical;
    scroll_view->document->set_autoresizing_mask(layers::autoresize_width_sizable);
    scroll_view->update_knob_visibility();
    scroll_view->scroll_delegatex = std::static_pointer_cast<LUMScrollViewProtocol>(
        std::static_pointer_cast<LUMAccordionView>(shared_from_this()));
    // Sized with the accordion by its mask: the layout depends on its size as soon as the bounds change.
    scroll_view->set_autoresizing_mask(layers::autoresize_width_sizable | layers::autoresize_height_sizable);
    add_sub_view(scroll_view);
}

// The full height, used for scrolled content; an element without a table counts as a bare header
// even when expanded.
double LUMAccordionView::element_height(const LUMAccordionElementWrapper& wrapper) const {
    if (!wrapper.expanded_accorddion || !wrapper.element->table_view) return header_height;
    return wrapper.element->table_view->table_height + header_height;
}

// Each view drops its host view and passes that on to its sublayers before it leaves the layer
// tree. The element is told the dark mode only after the refresh, so it gets the refreshed value.
void LUMAccordionView::remove_elements() {
    for (auto& wrapper : element_wrappers) {
        auto& view = wrapper->element->get_view();
        view->nsview.reset();
        view->propagate_host_view(view->nsview);
        view->refresh_scale_and_appearance();
        wrapper->element->dark_mode_changed(view->dark_mode);
        view->remove_from_superlayer();
    }
    element_wrappers.clear();
}

void LUMAccordionView::attach_element(LUMAccordionElementProtocol& element) {
    auto& view = element.get_view();
    layers::Size size = view->frame().size;
    element.event_delegatex = std::static_pointer_cast<LUMAccordionElementEventProtocol>(
        std::static_pointer_cast<LUMAccordionView>(shared_from_this()));
    if (element.button) {
        element.button->set_frame({0, 0, size.width, header_height});
        element.button->constrain_full_width_to_superlayer();
        element.button->constrain_min_y_to_superlayer(std::nullopt, 0);
        element.button->constrain_min_x_to_superlayer(0);
        element.button->constrain_height_to_superlayer(header_height, 0);
    }
    if (element.table_view) {
        // During a reload the view is only header_height tall at this point, so the table starts
        // with height 0 and gets its real size from layout_expanded().
        element.table_view->set_frame({0, header_height, size.width, std::max(0.0, size.height - header_height)});
        element.table_view->reload_from_scratch();
    }
    element.select_current_folder();
}

// Without a delegate the accordion stays empty with expanded_index at -1, which manage_expand()
// rejects with a warning.
void LUMAccordionView::reload_elements() {
    expanded_index = -1;
    remove_elements();
    auto delegate = accordion_delegatex.lock();
    if (!delegate) return;
    auto self = std::static_pointer_cast<LUMAccordionView>(shared_from_this());
    auto elements = delegate->accordion_elements();
    for (size_t i = 0; i < elements.size(); ++i) {
        auto& element = elements[i];
        if (!element) continue;
        auto wrapper = std::make_shared<LUMAccordionElementWrapper>(element);
        // The element's link back is weak; element_wrappers is what keeps the wrapper alive.
        element->wrapper_delegatex = wrapper;
        element_wrappers.push_back(wrapper);
        auto& view = element->get_view();
        view->disable_implicit_animations();
        {
            ScopedTransaction quiet(true);
            view->set_frame({0, header_height * double(element_wrappers.size() - 1), frame().size.width, header_height});
        }
        scroll_view->document->add_sub_view(view);
        element->dark_mode_changed(view->dark_mode);
        attach_element(*element);
        // The index counts wrappers, not the delegate's list, because null elements are skipped:
        // for A, null, C with C selected it is 1. The first selected element wins, and index 0 is
        // the fallback.
        if (expanded_index == -1 && delegate->is_selected_account_element(*element)) expanded_index = int(element_wrappers.size() - 1);
    }
    if (expanded_index == -1) expanded_index = 0;
    layout_elements();
    manage_expand(expanded_index, false, true);
    if (!registered_bound_listener) {
        // From here bounds_changed sizes the scroll view: its mask would add each change of size a second time,
        // after the hook, leaving it shorter than the accordion when the window shrinks (rows cut off).
        scroll_view->set_autoresizing_mask(0);
        register_bounds_listener();
    }
}

// Decides whether the content scrolls, allowing 200 for a body besides the headers. With 4 headers
// of 30 the estimate is 320: a frame of 500 fits and the document takes the size of the bounds,
// while a frame of 300 is oversize. Then the heights are added up, so an expanded table of 400
// gives 430 + 3 * 30 = 520.
void LUMAccordionView::layout_elements() {
    ScopedTransaction quiet(true);
    double estimate = 200 + header_height * double(element_wrappers.size());
    oversize = estimate > frame().size.height;
    layers::Size content = bounds().size;
    if (oversize) {
        content.height = 0;
        for (auto& wrapper : element_wrappers) content.height += element_height(*wrapper);
    }
    scroll_view->content_size = content;
    scroll_view->document->set_frame({{0, 0}, content});
    scroll_view->update_knob_visibility();
    scroll_view->document->set_frame({{0, 0}, content});
}

// The target is clamped to the scrollable range first, so an element near the end may stop below
// the top edge.
void LUMAccordionView::bring_offset_to(double y) {
    auto clamped = scroll_view->clamped_scroll_point(0, y);
    if (clamped.unchanged) return;
    ScopedTransaction quiet(true);
    scroll_view->set_scroll_origin(lum_scroll::programmatic, false, clamped.x, clamped.y);
    scroll_view->layout_knobs();
}

void LUMAccordionView::manage_expand(int index, bool immediate, bool upward) {
    int count = int(element_wrappers.size());
    if (index < 0 || index >= count) {
        log_warn("manage_expand accordion out of index " + std::to_string(index) + " elements " + std::to_string(count));
        return;
    }
    auto& expanded = element_wrappers[size_t(index)];
    // A click on the header that is already open changes nothing and does not collapse it. An
    // immediate call has to pass, since a resize lays out the same element again.
    if (expanded->expanded_accorddion && !immediate) return;
    // The flags come before layout_elements(), which reads them through element_height() to size
    // the document.
    for (auto& wrapper : element_wrappers) wrapper->expanded_accorddion = wrapper == expanded;
    double collapsed_total = header_height * (count - 1);
    layout_elements();

    double width = frame().size.width;
    Transaction::begin();
    if (immediate) Transaction::set_disable_actions(true);
    double y = 0;
    for (int i = 0; i < index; ++i) {
        ScopedTransaction quiet(true);
        element_wrappers[size_t(i)]->element->get_view()->set_frame({0, y, width, header_height});
        y += header_height;
    }
    // An oversize accordion gives the element its full height and scrolls; otherwise it gets what
    // the other headers leave. With a frame of 500, 4 headers of 30 and index 1, y is 30 and
    // available is 500 - 90 = 410.
    double available;
    if (oversize) {
        available = element_height(*expanded);
        bring_offset_to(y);  // the expanded header to the top, as far as the content allows
    } else {
        available = frame().size.height - collapsed_total;
    }
    auto& element = *expanded->element;
    element.layout_expanded(upward, !immediate, 0, y, width, available, 0.3);
    auto& view = element.get_view();
    if (immediate) {
        // An expansion still easing toward the old size would end there and then jump.
        view->remove_animation("expand_group");
        view->remove_animation("expand_group.bounds");
        ScopedTransaction quiet(true);
        view->set_frame({0, y, width, available});
    } else {
        animate_expand_group(*view, y + 0.5 * available, {0, 0, width, available});
    }
    // The elements below are placed upward from the document's bottom edge. In the example of 500
    // they land at 470 and 440, and 440 is just where the expanded element ends (30 + 410).
    auto* document = dynamic_cast<LUMView*>(view->superlayer());
    double bottom = document ? document->frame().size.height : 0;
    for (int i = count - 1; i > index; --i) {
        auto& wrapper = *element_wrappers[size_t(i)];
        bottom -= element_height(wrapper);
        ScopedTransaction quiet(true);
        wrapper.element->get_view()->set_frame({0, bottom, width, element_height(wrapper)});
    }
    Transaction::commit();
}

// Takes the vertical position as the middle of the new frame, hence y + 0.5 * available from the
// caller: 30 + 205 = 235 in the same example. The horizontal position is kept.
void LUMAccordionView::animate_expand_group(layers::Layer& layer, double position_y, const layers::Rect& new_bounds) {
    layers::Point from_position = layer.position();
    layers::Rect from_bounds = layer.bounds();
    layers::Point to_position{from_position.x, position_y};
    {
        // The old values are read before this block, and the layer gets its final ones at once, so
        // it is already in place when the animations end.
        ScopedTransaction quiet(true);
        layer.set_position(to_position);
        layer.set_bounds(new_bounds);
    }
    // Explicit animations: they run even where the caller has switched implicit ones off.
    layers::Animation position;
    position.key_path = "position";
    position.from = from_position;
    position.to = to_position;
    position.duration = animation_time;
    position.timing = layers::TimingFunction::ease_in_ease_out();
    // The copy carries over duration and timing, which keeps position and bounds in step.
    // manage_expand() removes both animations by the keys used below, so the names must match.
    layers::Animation size = position;
    size.key_path = "bounds";
    size.from = from_bounds;
    size.to = new_bounds;
    layer.add_animation(position, "expand_group");
    layer.add_animation(size, "expand_group.bounds");
}

// Finds the wrapper by the element's address. The direction is upward when the clicked element
// lies before the one expanded until now, so the old index is saved before it is overwritten.
void LUMAccordionView::expand_element(LUMAccordionElementProtocol& element) {
    for (size_t i = 0; i < element_wrappers.size(); ++i) {
        if (element_wrappers[i]->element.get() != &element) continue;
        int old = expanded_index;
        expanded_index = int(i);
        manage_expand(int(i), false, int(i) < old);
        return;
    }
    log_warn("cannt find wrapper for " + element.description());
}

void LUMAccordionView::bounds_changed() {
    ScopedTransaction quiet(true);
    scroll_view->set_frame(bounds());  // the mask resizes it only after this hook
    // Immediate, so the elements follow the new size without easing and the already expanded one
    // is laid out again.
    manage_expand(expanded_index, true, true);
}

}  // namespace vantor
