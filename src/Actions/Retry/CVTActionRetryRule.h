#pragma once
#include <cstdint>

namespace vantor {

class CVTAction;
namespace os {
class Context;
using Transaction = Context;
}  // namespace os

inline constexpr std::int16_t kActionMaxRetries = 5;

// The retry rounds of the top of the action's group, or of the action itself when it has no parent.
std::int16_t action_root_retry(const CVTAction& action);

// Whether a failed action may still be picked by a retry round: it is retryable, and neither it nor its
// group has had its five rounds.
bool action_can_run_again(const CVTAction& action);

// Gives the action up for good: it never runs again, the rows it hid are shown again, and the user hears of
// an undo or redo that ends without reaching Gmail.
void give_up_action(CVTAction& action);

}  // namespace vantor
