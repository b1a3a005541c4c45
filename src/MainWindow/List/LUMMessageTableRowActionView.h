#pragma once
#include <memory>

#include "ViewKit/Controls/LUMLabelView.h"
#include "ViewKit/Table/LUMRowView.h"

namespace vantor {

// The strip a swiped message row uncovers: the toward-left action on the right-hand side, the toward-right
// action on the left-hand side, grey until the swipe is armed and then in the action's colour with its name.
class LUMMessageTableRowActionView : public LUMRowActionView {
public:
    std::shared_ptr<LUMView> sfondo_view;
    std::shared_ptr<LUMView> action_bg_left;
    std::shared_ptr<LUMLabelView> action_label_left;
    std::shared_ptr<LUMView> action_bg_right;
    std::shared_ptr<LUMLabelView> action_label_right;

    void initialize() override;
    void set_frame(const layers::Rect& frame) override;
    void set_swipe_actions(const std::optional<CVTLUMTableSwipeActions>& actions) override;
    void swipe_progress(bool armed, bool toward_left) override;
    void swipe_cancelled() override;
    void swipe_finished() override;
    void update_armed_look(bool armed);
};

}  // namespace vantor
