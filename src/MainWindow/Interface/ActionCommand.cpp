#include "ActionCommand.h"

#include "Actions/Manager/CVTActionManager.h"

namespace vantor {

ActionCommand action_manager_command() {
    return [](cvt_action_type type, std::optional<std::vector<std::shared_ptr<CVTThread>>> threads) {
        CVTActionArguments arguments;
        arguments.threads = std::move(threads);
        CVTActionManager::shared().run_action(type, std::move(arguments));
    };
}

}  // namespace vantor
