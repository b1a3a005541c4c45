#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ViewKit/Controls/LUMButtonView.h"
#include "ViewKit/Controls/LUMLabelView.h"
#include "ViewKit/Layers/LUMViewController.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

class CVTActionShadow;
class CVTFolder;
class CVTFolderCleaner;

// The views that slide over the message list's edges: "Syncing..." or "Loading More..." and "Connection Not
// Available" at the bottom, the send in progress with its Cancel at the bottom, the Trash and Spam bar with
// its Empty button and the failed refresh with its "Try Again" at the top. The list decides when each shows
// (CVTMessageListStatus).

class LUMSyncingViewController : public LUMViewController {
public:
    bool loading_more = false;
    std::shared_ptr<LUMLabelView> sync_label;
    void setup_view(LUMViewControllerView& view) override;
    void dark_mode_changed(bool dark) override;
    void update_label();

private:
    void paint(LUMView& view);
};

class LUMNoConnectionViewController : public LUMViewController {
public:
    static constexpr const char* offline_text = N_("Connection Not Available");
    static constexpr const char* not_answering_text = N_("Gmail Is Not Answering");
    std::shared_ptr<LUMLabelView> no_conenction_label;
    void setup_view(LUMViewControllerView& view) override;
};

class LUMEmptyViewControllerProtocol {
public:
    virtual ~LUMEmptyViewControllerProtocol() = default;
    virtual std::shared_ptr<CVTFolderCleaner> folder_cleaner() = 0;
};

class LUMEmptyViewController : public LUMViewController {
public:
    std::weak_ptr<LUMEmptyViewControllerProtocol> empty_delegatex;
    std::shared_ptr<CVTFolder> last_folder;
    std::shared_ptr<LUMLabelView> empty_label;
    std::shared_ptr<LUMButtonView> empty_btn;
    void setup_view(LUMViewControllerView& view) override;
    void update_title();
    // "Trash", or "Spam" for a spam folder.
    static std::string folder_name(const std::shared_ptr<CVTFolder>& folder);
    // Asks whether to empty the shown Trash or Spam for ever; empties it (empty_folder) when the user agrees.
    void empty_clicked();
    // Deletes every message of the folder on Gmail and here.
    void empty_folder(const std::shared_ptr<CVTFolder>& folder);
};

class LUMRefreshFailedViewController : public LUMViewController {
public:
    std::shared_ptr<LUMLabelView> failed_label;
    std::shared_ptr<LUMButtonView> retry_btn;
    // Told when the user asks for the refresh again.
    std::function<void()> on_retry;
    void setup_view(LUMViewControllerView& view) override;
    void set_text(const std::string& text);
    void set_button_title(const std::string& title);
};

class LUMSendingViewController : public LUMViewController {
public:
    std::shared_ptr<CVTActionShadow> action_shadow;
    std::shared_ptr<LUMLabelView> empty_label;
    std::shared_ptr<LUMButtonView> empty_btn;
    // Told when the user stopped the send: the banner leaves.
    std::function<void()> on_cancel;
    void setup_view(LUMViewControllerView& view) override;
    // Takes the send to report on (none: none) and follows its upload.
    void set_action_shadow(std::shared_ptr<CVTActionShadow> shadow);
    void show_progress(std::int64_t sent, std::int64_t total);
    void show_text(std::optional<std::string> text);
    void apply_text(const std::optional<std::string>& text);
    // Stops the send while it waits or uploads. Once Gmail was asked to send, the send refuses the cancel and
    // the banner says it can no longer be cancelled.
    void cancel_clicked();
    // Whether the shown send can still be cancelled; a send Gmail was asked to send cannot.
    bool cancellable() const { return cancellable_; }
    void send_asked(const std::shared_ptr<CVTActionShadow>& shadow);

private:
    bool cancellable_ = true;
    void set_cancellable(bool cancellable);
};

}  // namespace vantor
