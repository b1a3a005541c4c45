/*
 * Wires the shared composer manager into the application's services. install fills the hook object
 * with callbacks that reach the manager through a weak pointer, so the hooks never keep it alive,
 * and composer_manager hands out the shared instance. The attachment-fetching hook works without
 * the manager: it shows a view and returns the function that takes it away again.
 */
#include "ComposerInstall.h"

#include "CVTComposerAlertPresenter.h"
#include "CVTComposerFetchAttachmentsViewController.h"
#include "Composer/Editor/PreparedComposerWebView.h"
#include "Composer/Manager/CVTComposerManager.h"
#include "Drafts/Entry/CVTComposerMacManager.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Store/Model/CVTLocalMessage.h"
#include "ViewKit/Windows/CVTPresenterUtility.h"

namespace vantor::composer {

std::shared_ptr<CVTComposerManager> composer_manager() { return shared_object_ptr<CVTComposerManager>(); }

void install(Services& services) {
    auto& hooks = services.hooks<ComposerManagerHooks>();
    hooks.alerts = std::make_shared<CVTComposerAlertPresenter>();
    auto manager = services.hooks<SharedObjects>().object<CVTComposerManager>([] { return std::make_shared<CVTComposerManager>(); });
    // The prepared view is a shared object too, so the editor's page settings can look up the one
    // the manager keeps.
    manager->keep_editor_prepared(services.hooks<SharedObjects>().object<PreparedComposerWebView>(
        [] { return std::make_shared<PreparedComposerWebView>(); }));
    // Once the manager is gone, a launch completion is dropped and a request to front a draft
    // answers false.
    std::weak_ptr<CVTComposerManager> weak = manager;
    hooks.launch_composer_completion = [weak](const std::shared_ptr<CVTLocalMessage>& draft, const std::optional<CVTError>& error) {
        if (auto manager = weak.lock()) manager->launch_composer_completion(draft, error);
    };
    hooks.front_composer_of_draft = [weak](const std::string& zguid) {
        auto manager = weak.lock();
        return manager && manager->front_composer_of_draft(zguid);
    };
    // Each call makes its own view, and the returned function holds it, so the caller must keep
    // that function and call it to dismiss the view.
    hooks.present_fetch_attachments = []() -> std::function<void()> {
        auto view = std::make_shared<CVTComposerFetchAttachmentsViewController>();
        CVTPresenterUtility::present_after_delay(view, nullptr, false);
        // Dismissed a second after the download, so it never goes before it came.
        return [view] { CVTPresenterUtility::dismiss_after_delay(view); };
    };
}

}  // namespace vantor::composer
