#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Actions/Vocabulary/CVTActionType.h"

namespace vantor {

class CVTThread;

// A command of the window's buttons, keys and menus: an action type and, for commands on mail, the threads.
using ActionCommand = std::function<void(cvt_action_type, std::optional<std::vector<std::shared_ptr<CVTThread>>>)>;

// Runs commands through the action manager.
ActionCommand action_manager_command();

// The account manager's selected threads as the store has them now: a commit hands the main context new
// copies, and leaves the ones the selection holds as they were. Threads deleted since are left out.
std::vector<std::shared_ptr<CVTThread>> current_selected_threads();

}  // namespace vantor
