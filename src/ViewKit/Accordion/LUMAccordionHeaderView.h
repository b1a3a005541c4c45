#pragma once
#include <memory>

#include "LUMAccordionProtocols.h"

namespace vantor {

// A header strip that asks its element's accordion to expand the element when clicked.
class LUMAccordionHeaderView : public LUMView {
public:
    std::weak_ptr<LUMAccordionElementProtocol> element;

    bool accepts_mouse_down(const LUMEvent&) override { return true; }
    void mouse_down(const LUMEvent&) override {
        auto owner = element.lock();
        if (!owner) return;
        if (auto accordion = owner->event_delegatex.lock()) accordion->expand_element(*owner);
    }
};

}  // namespace vantor
