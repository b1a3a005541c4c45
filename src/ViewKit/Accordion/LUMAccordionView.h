#pragma once
#include <memory>
#include <vector>

#include "LUMAccordionProtocols.h"
#include "ViewKit/Table/LUMScrollView.h"

namespace vantor {

// Elements stacked in a scroll view, each a 36-point header with a body table under it; one element at a time
// is expanded. Expanding another moves it into place in 0.3 s while the other headers go to the top and the
// bottom. Main thread only.
class LUMAccordionView : public LUMView, public LUMScrollViewProtocol, public LUMAccordionElementEventProtocol {
public:
    static constexpr double header_height = 36;

    bool oversize = false;
    std::weak_ptr<LUMAccordionViewProtocol> accordion_delegatex;
    std::shared_ptr<LUMScrollView> scroll_view;
    std::vector<std::shared_ptr<LUMAccordionElementWrapper>> element_wrappers;
    int expanded_index = -1;
    double animation_time = 0.3;

    void initialize() override;
    virtual void setup();
    virtual void layout_elements();
    virtual void remove_elements();
    virtual void reload_elements();
    virtual void manage_expand(int index, bool immediate, bool upward);

    // 36 while collapsed, the body's table height + 36 when expanded.
    double element_height(const LUMAccordionElementWrapper& wrapper) const;
    // Moves a layer to a new position y and bounds, eased in and out over 0.3 s.
    void animate_expand_group(layers::Layer& layer, double position_y, const layers::Rect& bounds);

    void expand_element(LUMAccordionElementProtocol& element) override;
    void bounds_changed() override;

    void scroll_view_did_scroll(lum_scroll, bool, double, double) override {}
    void scroll_view_did_end_pull_to_refresh() override {}
    void horizontal_swipe_began(const LUMEvent&) override {}
    void horizontal_swipe_changed(const LUMEvent&) override {}
    void horizontal_swipe_ended(const LUMEvent&) override {}

private:
    void attach_element(LUMAccordionElementProtocol& element);
    void bring_offset_to(double y);
};

}  // namespace vantor
