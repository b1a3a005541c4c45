#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Core/Errors/CVTError.h"
#include "ViewKit/Base/CVTGenericWindowController.h"

namespace vantor {

class CVTComposerWindowController;
class CVTLocalMessage;
class PreparedComposerWebView;

// Owns every composer window: opens one window per draft created for a compose request and keeps its
// controller until the window closes. Main thread only.
class CVTComposerManager : public CVTManageWindowControllerProtocol,
                           public std::enable_shared_from_this<CVTComposerManager> {
public:
    static constexpr const char* composer_frame_key = "composer_frame_key";

    std::set<std::shared_ptr<CVTComposerWindowController>> composers;

    // The draft creation's completion: opens the draft's window, or shows why there is none.
    void launch_composer_completion(const std::shared_ptr<CVTLocalMessage>& draft, const std::optional<CVTError>& error);
    // Opens a composer window on the draft (in a later turn of the main queue when asked from elsewhere).
    void open_composer(const std::shared_ptr<CVTLocalMessage>& draft);
    // Brings to the front the composer whose draft, or whose draft's answered message, has this zguid.
    bool front_composer_of_draft(const std::string& zguid);

    void window_controller_did_close(CVTGenericWindowController& controller) override;

    // Keeps one editor web view prepared for the next composer (its web process running, the editor page
    // loaded on an empty body): made when the main loop is next idle, and again a while after a composer takes it.
    // The composers find it through their page settings. Nothing is prepared without a display.
    void keep_editor_prepared(std::shared_ptr<PreparedComposerWebView> prepared);
    const std::shared_ptr<PreparedComposerWebView>& prepared_editor() const { return prepared_editor_; }

    // Told each time a composer window opened (tests wait on it).
    std::function<void(const std::shared_ptr<CVTComposerWindowController>&)> on_open;
    // Shows an error with no window (application-modal).
    std::function<void(const CVTError&)> show_error;

private:
    std::shared_ptr<PreparedComposerWebView> prepared_editor_;
    bool preparing_ = false;

    void prepare_editor_when_idle();
};

}  // namespace vantor
