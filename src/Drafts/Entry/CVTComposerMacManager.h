#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Errors/CVTError.h"
#include "Drafts/Alerts/CVTDraftAlert.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/Services.h"

namespace vantor {

class CVTLocalMessage;

// What the composer windows give the drafts, put in when the application is composed. All are called on the
// main queue.
struct ComposerManagerHooks {
    static constexpr std::string_view group_name = "composer_manager";
    // Opens the composer window of a draft just created, or shows the creation's error.
    std::function<void(const std::shared_ptr<CVTLocalMessage>& draft, const std::optional<CVTError>& error)>
        launch_composer_completion;
    // Application-modal alerts.
    std::shared_ptr<CVTDraftAlertPresenter> alerts;
    // Brings to the front the visible composer whose draft, or whose draft's answered message, has this zguid;
    // false when no visible composer shows it.
    std::function<bool(const std::string& zguid)> front_composer_of_draft;
    // Shows the attachment download view in a window of its own one second later; the function returned asks
    // for it to go one second after it is called.
    std::function<std::function<void()>()> present_fetch_attachments;

    std::vector<HookPresence> hook_presence() const {
        return {{"launch_composer_completion", bool(launch_composer_completion)},
                {"alerts", bool(alerts)},
                {"front_composer_of_draft", bool(front_composer_of_draft)},
                {"present_fetch_attachments", bool(present_fetch_attachments)}};
    }
};

// The composer manager's side that the drafts own: the serial queue the drafts of opening composers are
// created on.
class CVTComposerMacManager {
public:
    static CVTComposerMacManager& shared();

    OperationQueue composer_queue{"composer_queue", 1};
};

}  // namespace vantor
