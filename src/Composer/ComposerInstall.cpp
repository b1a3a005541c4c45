#include "ComposerInstall.h"

#include "CVTComposerAlertPresenter.h"
#include "Core/Singletons/Log.h"
#include "Core/ui/CVTErrorUtility.h"
#include "Drafts/Entry/CVTComposerMacManager.h"
#include "Store/Model/CVTLocalMessage.h"

namespace vantor::composer {

void install(Services& services) {
    auto& hooks = services.hooks<ComposerManagerHooks>();
    hooks.alerts = std::make_shared<CVTComposerAlertPresenter>();
    hooks.launch_composer_completion = [](const std::shared_ptr<CVTLocalMessage>& draft, const std::optional<CVTError>& error) {
        if (error) {
            log_error("launch_composer_completion " + error->text());
            return CVTErrorUtility::show_error(*error);
        }
        // The draft stays a local draft of the Drafts folder, where it can be opened once the window exists.
        log_error("launch_composer_completion draft " + (draft ? draft->zguid().value_or("") : std::string()) +
                  ": the composer window is not available");
    };
    // No composer window is ever made yet, so none shows a draft.
    hooks.front_composer_of_draft = [](const std::string&) { return false; };
    hooks.present_fetch_attachments = []() -> std::function<void()> {
        log_warn("present_fetch_attachments: the attachment download window is not available");
        return {};
    };
}

}  // namespace vantor::composer
