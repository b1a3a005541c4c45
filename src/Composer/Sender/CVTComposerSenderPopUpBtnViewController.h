#pragma once
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Core/Errors/CVTError.h"
#include "Drafts/Model/CVTComposerProxyMessage.h"
#include "Platform/ObjectStore/Monitors.h"
#include "Store/Model/CVTAccount.h"
#include "ViewKit/Controls/LUMButtonView.h"
#include "ViewKit/Layers/LUMNSViewController.h"

namespace vantor {

// What the sender pop-up asks of its composer.
class CVTComposerSenderPopUpBtnViewControllerProtocol {
public:
    virtual ~CVTComposerSenderPopUpBtnViewControllerProtocol() = default;
    // Replaces the signature in the editor by the account's; the completion hears once, on the main queue,
    // with the error when the swap failed (the editor has shown it).
    virtual void change_sender_signature(const std::shared_ptr<CVTAccount>& account,
                                         std::function<void(std::optional<CVTError>)> completion) = 0;
    // The signature is swapped: the draft is saved and moved to the account.
    virtual void editor_did_change_sender(const std::shared_ptr<CVTAccount>& account) = 0;
};

// The sender button: the account's picture and its address, with no press highlight.
class LUMComposerAccountButtonView : public LUMPopUpButtonView {
public:
    const std::shared_ptr<LUMLabelView>& account_composer_label();
    const std::shared_ptr<LUMImageView>& account_composer_image_view();
    void setup_layers() override;
    void highlight_overlay(bool) override {}
    // Read as the field it is: "From: " and the sender's address.
    LUMAccessibleInfo accessible_info() const override;

private:
    std::shared_ptr<LUMLabelView> label_;
    std::shared_ptr<LUMImageView> image_view_;
};

// The composer's sender: the button shows the sending account or alias, its menu offers every enabled
// account and alias with the current one marked, and a choice of another swaps the signature and moves the draft to that account. A swap that fails
// puts the previous sender back. Main thread only.
class CVTComposerSenderPopUpBtnViewController : public LUMNSViewController,
                                                public LUMPopUpButtonViewProtocol,
                                                public std::enable_shared_from_this<CVTComposerSenderPopUpBtnViewController> {
public:
    CVTComposerSenderPopUpBtnViewController();
    ~CVTComposerSenderPopUpBtnViewController() override;

    std::weak_ptr<CVTComposerSenderPopUpBtnViewControllerProtocol> composer_sender_pop_up_delegatex;
    std::shared_ptr<CVTComposerMessageProtocol> composer_message;
    std::shared_ptr<CVTAccount> current_account;

    const std::shared_ptr<LUMComposerAccountButtonView>& composer_account_drop_btn();
    // The enabled accounts and aliases in the user's order, made on first use.
    const std::shared_ptr<os::ListMonitor<CVTAccount>>& monitor();

    void set_composer_message(std::shared_ptr<CVTComposerMessageProtocol> message);
    void set_current_account(const std::shared_ptr<CVTAccount>& account);
    void refresh_button();
    // Every listed account with an address, the current sender marked.
    Glib::RefPtr<Gio::MenuModel> sender_menu();
    // The menu's item for the account at that place of the last menu.
    void change_account(int index);
    // After the list changed: the first listed account when the sender is no longer listed.
    void check_current_account();

    Glib::RefPtr<Gio::MenuModel> menu_for_popup_button(LUMPopUpButtonView&) override { return sender_menu(); }

protected:
    void view_did_load() override;

private:
    void setup_button();
    void signature_swapped(const std::shared_ptr<CVTAccount>& account, const std::shared_ptr<CVTAccount>& previous,
                           const std::shared_ptr<CVTComposerRenderSender>& sender,
                           const std::shared_ptr<CVTComposerRenderSender>& previous_sender, const std::optional<CVTError>& error);

    std::shared_ptr<LUMComposerAccountButtonView> button_;
    std::shared_ptr<os::ListMonitor<CVTAccount>> monitor_;
    int monitor_token_ = 0;
    std::vector<std::shared_ptr<CVTAccount>> menu_accounts_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_ = Gio::SimpleActionGroup::create();
};

}  // namespace vantor
