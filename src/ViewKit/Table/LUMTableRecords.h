#pragma once
#include <optional>
#include <string>

#include "Platform/Layers/Geometry.h"

namespace vantor {

// The outcome of a row's last swipe.
enum class row_action_type { none = 0, cancel = 1, left = 2, right = 3, external = 4 };

// One side's swipe action: the text shown, the strip's colour and the action's key.
struct CVTLUMTableSwipeActionInfo {
    std::string swipe_action_name;
    layers::Color swipe_action_color;
    std::string swipe_action_code;
};

// The actions of both sides; a side without an info has no action. Toward the left moves the cell left.
struct CVTLUMTableSwipeActions {
    std::optional<CVTLUMTableSwipeActionInfo> swipe_action_info_toward_left;
    std::optional<CVTLUMTableSwipeActionInfo> swipe_action_info_toward_right;
    const std::optional<CVTLUMTableSwipeActionInfo>& info_for(bool toward_left) const {
        return toward_left ? swipe_action_info_toward_left : swipe_action_info_toward_right;
    }
};

// How a deleted row leaves the table.
struct CVTLUMTableAnimation {
    bool toward_left = false;
    bool should_animate = true;
    bool should_animate_cell = false;
    std::optional<CVTLUMTableSwipeActions> swipe_animations;
};

}  // namespace vantor
