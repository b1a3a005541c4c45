#pragma once
#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "CVTPrefControls.h"
#include "Composer/Editor/CVTComposerEditorViewController.h"
#include "Composer/Toolbar/CVTComposerEditorToolbarViewController.h"
#include "Platform/Foundation/OperationQueue.h"

namespace vantor {

class CVTSignatureProxySender;

// The sender pop-up of the signature pane: every account and alias, enabled or not. Before it switches to
// another sender it asks `confirm_leave`, which answers whether to go on; on no the previous sender stays
// selected and remembered.
class CVTPrefSignatureChooseAccountViewController : public CVTPrefChooseAccountViewController {
public:
    CVTPrefSignatureChooseAccountViewController();
    std::function<void(std::function<void(bool)>)> confirm_leave;

    std::vector<std::shared_ptr<CVTAccount>> monitor_query() const override;
    void post_load_interface() override;
    void store_choice(const CVTPrefMenuItem& item) override;

private:
    std::optional<size_t> shown_;  // the entry whose signature the pane shows
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The Signature pane: a sender pop-up and that sender's default signature in the composer's editor (page,
// bridge and toolbar in signature mode), saved into the local signature record that new drafts and replies
// take. Nothing is sent to Gmail.
class CVTPrefSignatureViewController : public CVTViewController,
                                       public CVTComposerEditorViewControllerProtocol,
                                       public CVTPrefChooseAccountViewControllerEventProtocol,
                                       public CVTComposerProxyBaseProtocol,
                                       public CVTComposerEditorToolbarViewControllerProtocol,
                                       public std::enable_shared_from_this<CVTPrefSignatureViewController> {
public:
    CVTPrefSignatureViewController();
    ~CVTPrefSignatureViewController() override;

    OperationQueue op_queue{"signature", 1};
    bool saving = false;
    std::shared_ptr<CVTComposerMessageProtocol> composer_message;
    std::shared_ptr<CVTPrefSignatureChooseAccountViewController> choose_account_controller;
    std::shared_ptr<CVTComposerEditorViewController> signature_editor_controller;
    std::shared_ptr<CVTComposerEditorToolbarViewController> toolbar_controller;

    // Shows the chosen sender's default signature; errors go to a sheet and leave the editor as it was.
    void load_signature();
    void enable_save();
    // Saves the edited signature (when it is modified and no save runs); done gets whether it was written.
    void act_update_signature(std::function<void(bool saved)> done = {});
    std::optional<std::filesystem::path> add_inline_file(const std::filesystem::path& file);

    // Asks whether to save unsaved edits before another sender is shown: Save, Don't Save or Cancel.
    void confirm_leave(std::function<void(bool proceed)> answer);

    Gtk::Button* save_button() const { return btn_org_update_; }
    Gtk::Spinner* progress() const { return btn_org_progress_; }

    void choose_account_changed(const std::shared_ptr<CVTAccount>& account) override;
    void composer_proxy_did_modify() override;
    std::optional<std::filesystem::path> add_inline_attachment(const std::filesystem::path& file) override;
    void add_attachment(const std::filesystem::path&) override {}
    void run_editor_command(std::string_view command, nlohmann::json arguments, std::function<void()> completion) override;

protected:
    void setup_view() override;

private:
    std::shared_ptr<CVTSignatureProxySender> signature_model() const;
    Gtk::Window* window();
    void show_error(const CVTError& error);
    Gtk::Button* btn_org_update_ = nullptr;
    Gtk::Spinner* btn_org_progress_ = nullptr;
};

}  // namespace vantor
