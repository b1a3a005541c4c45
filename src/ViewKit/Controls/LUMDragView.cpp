#include "LUMDragView.h"

#include <algorithm>

#include "Platform/Layers/Transaction.h"

namespace vantor {

void LUMDragView::begin_drag(const LUMEvent& event) {
    my_is_dragging = true;
    my_startDragPoint = my_previousDragPoint = event.ns_event.location;
}

// Event points and the tree both grow downwards, so the pointer's movement is the view's movement.
void LUMDragView::mouse_dragged(const LUMEvent& event) {
    layers::Point p = event.ns_event.location;
    double dx = drag_type == lum_drag::vertical ? 0 : p.x - my_previousDragPoint.x;
    double dy = drag_type == lum_drag::horizontal ? 0 : p.y - my_previousDragPoint.y;
    my_previousDragPoint = p;
    layers::Rect f = frame();
    {
        layers::ScopedTransaction quiet(true);
        f.origin = clamped_origin({f.origin.x + dx, f.origin.y + dy});
        set_frame(f);
    }
    if (dragged_block) dragged_block(*this);
    if (auto delegate = drag_delegatex.lock()) delegate->drag_view_did_drag(*this);
}

layers::Point LUMDragView::clamped_origin(layers::Point origin) const {
    if (canDragOutOfSuperYiew) return origin;
    origin.x = std::max(origin.x, 0.0);
    origin.y = std::max(origin.y, 0.0);
    if (auto* super = superlayer()) {
        // The upper bound wins: a view larger than its superlayer goes to the (negative) difference.
        origin.y = std::min(origin.y, super->frame().size.height - frame().size.height);
        origin.x = std::min(origin.x, super->frame().size.width - frame().size.width);
    }
    return origin;
}

}  // namespace vantor
