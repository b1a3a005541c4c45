#pragma once
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Composer/Attachments/CVTComposerAttachmentViewController.h"
#include "Composer/Editor/CVTComposerEditorViewController.h"
#include "Composer/Recipients/CVTComposerRecipientsViewController.h"
#include "Composer/Sender/CVTComposerSenderPopUpBtnViewController.h"
#include "Composer/Toolbar/CVTComposerEditorToolbarViewController.h"
#include "Composer/Window/ComposerMenuBar.h"
#include "Core/Errors/CVTError.h"
#include "Drafts/Model/CVTComposerProxyMessage.h"
#include "Platform/AppKit/ApplicationWindows.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/ObjectStore/Monitors.h"
#include "ViewKit/Base/CVTViewController.h"

namespace vantor {

class CVTLocalMessage;
class CVTRepeater;
class ComposerDraftSession;
class CVTComposerButtonsViewController;

// The content controller of a composer window: it opens the draft's session (auto-save, closing, sending) and
// hands the session's message to its parts: the sender, the send buttons and the recipient and subject rows
// above the editor, the toolbar over the page, and the attachment strip below it. It owns them all; they reach
// it through weak delegates. The window's "win" actions (the Messages menu's send items and their keys) run on
// this composer. Registers itself on its window once that holds it.
class CVTComposerViewController : public CVTViewController,
                                  public WindowContentController,
                                  public CVTComposerEditorViewControllerProtocol,
                                  public CVTComposerRecipientsViewControllerProtocol,
                                  public CVTComposerEditorToolbarViewControllerProtocol,
                                  public CVTComposerAttachmentViewControllerProtocol,
                                  public CVTComposerSenderPopUpBtnViewControllerProtocol,
                                  public CVTComposerProxyBaseProtocol,
                                  public std::enable_shared_from_this<CVTComposerViewController> {
public:
    explicit CVTComposerViewController(ComposerPageSettings settings = ComposerPageSettings::standard());
    ~CVTComposerViewController() override;

    bool sending = false;
    bool auto_saving = false;
    bool dismissing = false;
    bool force_closing = false;
    std::unique_ptr<CVTRepeater> auto_save_timer;
    std::shared_ptr<OperationQueue> composer_queue = OperationQueue::make("composer_queue", 1);
    std::shared_ptr<os::ObjectMonitor<CVTLocalMessage>> draft_monitor;
    std::shared_ptr<CVTComposerProxyMessage> composer_message;

    // Registers the controller on its window (the window queries find composers by it).
    void attach_to_window(Gtk::Window& window);
    Gtk::Window* window() const { return window_; }
    // Asked to close the window for real once closing is settled (below).
    std::function<void(bool)> finish_close;

    // Opens the draft's session and hands its message to the parts; auto-save starts once it shows. A draft
    // that cannot become a message (its working folder cannot be made, no sender) shows why in words and
    // gives false: the window must not show.
    bool create_composer_message(const std::shared_ptr<CVTLocalMessage>& draft);
    void set_composer_message(const std::shared_ptr<CVTComposerProxyMessage>& message);
    void remove_draft_monitor();

    // The window's close button: without a message the window closes at once and nothing is saved; with one,
    // the session settles it (an untouched new draft goes, else the save sheet).
    void window_should_close();
    // Closes saving the draft without asking (the quit flow's "Editing Draft" answer): the window goes at
    // once, and quit waits for the save and its upload's record (pending_work).
    bool close_saving_draft();
    const std::shared_ptr<ComposerDraftSession>& session() const { return session_; }
    void recipients_height_changed(double height) override;
    void attachments_height_changed(double height) override;

    // The toolbar's commands: files and images through the editor to the strip, the rest to the page.
    void run_editor_command(std::string_view command, nlohmann::json arguments, std::function<void()> completion) override;
    // The sender pop-up: the new sender's signature in the page, then the draft moved to its account.
    void change_sender_signature(const std::shared_ptr<CVTAccount>& account,
                                 std::function<void(std::optional<CVTError>)> completion) override;
    void editor_did_change_sender(const std::shared_ptr<CVTAccount>& account) override;
    // The message changed: the window's send actions follow its recipients.
    void composer_proxy_did_modify() override;
    // The window's actions: "composer-send", "composer-send-archive", "composer-attach", "composer-save".
    const Glib::RefPtr<Gio::SimpleActionGroup>& window_actions() const { return actions_; }

    // Editor requests: a file becomes an inline image or an attachment of the message (through the strip).
    std::optional<std::filesystem::path> add_inline_attachment(const std::filesystem::path& file) override;
    void add_attachment(const std::filesystem::path& file) override;

    void show_error(const CVTError& error);
    const std::shared_ptr<CVTComposerEditorViewController>& editor_view_controller() { return editor_; }
    Gtk::Box& header_slot() { return header_slot_; }
    Gtk::Box& attachment_slot() { return attachment_slot_; }
    CVTComposerRecipientsViewController& recipients() { return *recipients_; }
    const std::shared_ptr<CVTComposerButtonsViewController>& buttons() const { return buttons_; }
    const std::shared_ptr<CVTComposerEditorToolbarViewController>& toolbar() const { return toolbar_; }
    const std::shared_ptr<CVTComposerAttachmentViewController>& attachment_strip() const { return attachments_; }
    const std::shared_ptr<CVTComposerSenderPopUpBtnViewController>& sender_pop_up() const { return sender_; }

    // Saves and uploads that composers started and that a quit waits for: each until the save is stored and
    // the upload's action record written (closed composers' included).
    static int pending_work();

protected:
    void setup_view() override;
    void appearance_changed() override;

private:
    ComposerPageSettings settings_;
    Gtk::Window* window_ = nullptr;
    Gtk::Box root_{Gtk::Orientation::VERTICAL};
    Gtk::Box header_slot_{Gtk::Orientation::VERTICAL};
    Gtk::Box top_row_{Gtk::Orientation::HORIZONTAL};
    std::unique_ptr<CVTComposerRecipientsViewController> recipients_;
    std::shared_ptr<CVTComposerButtonsViewController> buttons_;
    std::shared_ptr<CVTComposerSenderPopUpBtnViewController> sender_;
    std::shared_ptr<CVTComposerEditorToolbarViewController> toolbar_;
    std::shared_ptr<CVTComposerAttachmentViewController> attachments_;
    std::shared_ptr<ComposerDraftSession> session_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    Gtk::Box attachment_slot_{Gtk::Orientation::HORIZONTAL};
    std::shared_ptr<CVTComposerEditorViewController> editor_;
    std::optional<ComposerMenuBar> menu_bar_;
    int observer_token_ = 0;
    bool closing_ = false;

    void close_now();
    void install_window_actions(Gtk::Window& window);
    void update_window_actions();
    // The menu bar takes its items after the delay unless the editor's page got ready first.
    void fill_menu_bar_later(unsigned delay_ms);
};

// The visible composer windows and their controllers, in the application's window order.
inline std::vector<Gtk::Window*> visible_composer_windows(Gtk::Application& application) {
    return visible_windows_with_controller<CVTComposerViewController>(application);
}
inline std::vector<CVTComposerViewController*> visible_composer_controllers(Gtk::Application& application) {
    return visible_controllers<CVTComposerViewController>(application);
}

}  // namespace vantor
