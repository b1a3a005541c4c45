#pragma once
#include <functional>

#include "ViewKit/Layers/LUMView.h"

namespace vantor {

// A view that knows whether the pointer is over it, when hovering is switched on.
class LUMOverView : public LUMView {
public:
    bool hovering = false;
    std::function<void(LUMOverView&, bool)> hover_block;
    bool enable_hover = false;

    virtual void set_hovering(bool value) {
        hovering = value;
        if (hover_block) hover_block(*this, value);
    }
    bool accepts_mouse_over(const LUMEvent&) override { return enable_hover; }
    void mouse_entered(const LUMEvent&) override { set_hovering(true); }
    void mouse_exited(const LUMEvent&) override { set_hovering(false); }
};

}  // namespace vantor
