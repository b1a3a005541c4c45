/*
 * Moves a view with the pointer: begin_drag stores the starting point, then each mouse_dragged
 * shifts the frame by the distance from the previous point and tells dragged_block and the
 * delegate.
 */
#pragma once
#include <functional>
#include <memory>

#include "ViewKit/Layers/LUMView.h"

namespace vantor {

enum class lum_drag { free = 0, vertical = 1, horizontal = 2 };

class LUMDragView;

class LUMDragViewProtocol {
public:
    virtual ~LUMDragViewProtocol() = default;
    virtual void drag_view_did_drag(LUMDragView& view) = 0;
};

// A view the user moves with the pointer, inside its superlayer unless allowed out.
class LUMDragView : public LUMView {
public:
    layers::Point my_startDragPoint;
    layers::Point my_previousDragPoint;
    lum_drag drag_type = lum_drag::free;
    bool canDragOutOfSuperYiew = false;
    std::function<void(LUMDragView&)> dragged_block;
    std::weak_ptr<LUMDragViewProtocol> drag_delegatex;

    bool accepts_drag(const LUMEvent&) override { return true; }
    void begin_drag(const LUMEvent& event) override;
    void mouse_dragged(const LUMEvent& event) override;
    // mouse_dragged passes each new origin through here, so an override changes where a drag may
    // put the view.
    virtual layers::Point clamped_origin(layers::Point origin) const;
};

}  // namespace vantor
