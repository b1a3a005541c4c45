#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Actions/Vocabulary/CVTActionType.h"
#include "Composer/Saving/ComposerClock.h"
#include "Composer/Sending/CVTComposerButtonsViewController.h"
#include "Core/Errors/CVTError.h"
#include "Drafts/Alerts/CVTDraftAlert.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Drafts/Model/CVTComposerProxyMessage.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/ObjectStore/Monitors.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Shadows/CVTLocalMessageShadow.h"

namespace Gtk {
class Window;
}

namespace vantor {

// What a composer window gives its draft session: its sheets, and the calls that hide, show and close it.
// Every member may be empty (a window that is gone). Main thread.
struct ComposerSessionWindow {
    // The window's sheets (CVTComposerAlertPresenter on the window); none when the window is gone.
    std::function<std::shared_ptr<CVTDraftAlertPresenter>()> sheets;
    std::function<void()> hide;          // out of sight while the final save of a send runs
    std::function<void()> show;          // back, with the draft, after a final save failed
    std::function<void()> finish_close;  // closes the window for real
    std::function<void()> close_suggestions;
    // An error with the composer as parent: a sheet while the window shows, else application-modal.
    std::function<void(const CVTError&)> present_error;
    // Reads the editor's text as it shows now into the message; the completion hears false when the editor
    // could not be read. None: the message is taken as it is.
    std::function<void(std::function<void(bool read)>)> read_editor;

    // The calls of a GTK window: its alerts as sheets (CVTComposerAlertPresenter), hidden and presented again,
    // errors on it while it shows; finish_close is the window's own real close. A session kept for a save still
    // running may outlive the window: the calls then do nothing, and errors go application-modal.
    static ComposerSessionWindow of(Gtk::Window& window, std::function<void()> finish_close);
};

// The draft side of one composer window: the live model, the monitor of its draft, the serial queue its
// saves run on, auto-save, the close matrix, the Save Draft command and sending. The window owns it and
// calls it; it is also the controller the draft operations (CVTComposerDraftOperations) work on. Main
// thread only; work it queues holds it weakly.
class ComposerDraftSession : public CVTComposerButtonsViewControllerProtocol,
                             public std::enable_shared_from_this<ComposerDraftSession> {
public:
    using DraftInfo = std::shared_ptr<CVTLocalMessageInfo>;
    using SaveCompletion = std::function<void(const DraftInfo&, const std::optional<CVTError>&)>;
    using ActionCompletion = std::function<void(const std::optional<CVTError>&)>;

    // What the session reaches outside itself; each default is the application's own.
    struct Ports {
        std::shared_ptr<ComposerClock> clock;
        // Whether Gmail's host can be reached right now: a route, and its last exchange answered.
        std::function<bool()> reachable;
        // Saves the live model into the draft (CVTComposerDraftOperations::update_draft); the completion
        // always hears, with the draft's reference or why there is none.
        std::function<void(SaveCompletion)> update_draft;
        // Runs a draft action (update, delete or send) for the draft; the completion hears on the main thread.
        std::function<void(cvt_action_type, const DraftInfo&, ActionCompletion)> run_draft_action;
    };

    static constexpr std::chrono::duration<double> auto_save_interval = std::chrono::seconds(5);

    // Opens the draft: its model (draft_error on failure, as the model's maker throws) and a monitor of it.
    static std::shared_ptr<ComposerDraftSession> open(const std::shared_ptr<CVTLocalMessage>& draft, ComposerSessionWindow window,
                                                      composer_appearance appearance = composer_appearance::light);
    // A session over a model made elsewhere; ports left empty take the application's.
    ComposerDraftSession(std::shared_ptr<CVTComposerProxyMessage> message,
                         std::shared_ptr<os::ObjectMonitor<CVTLocalMessage>> monitor, ComposerSessionWindow window,
                         Ports ports = {});
    ~ComposerDraftSession() override;
    ComposerDraftSession(const ComposerDraftSession&) = delete;
    ComposerDraftSession& operator=(const ComposerDraftSession&) = delete;

    // --- the composer's saving state; the draft operations and the window read it too ---
    bool sending = false;
    bool auto_saving = false;
    bool auto_save_again = false;  // a pass came while a save ran: it runs when that save ends
    bool dismissing = false;
    bool force_closing = false;
    std::unique_ptr<ComposerTimer> auto_save_timer;
    std::shared_ptr<OperationQueue> composer_queue = OperationQueue::make("composer_queue", 1);
    std::shared_ptr<os::ObjectMonitor<CVTLocalMessage>> draft_monitor;
    std::shared_ptr<CVTComposerProxyMessage> composer_message;
    ComposerSessionWindow window;

    // Starts auto-save and listens to the network: the window calls it once the message is shown.
    void start();
    // A new running auto-save repeater.
    std::unique_ptr<ComposerTimer> start_auto_save();
    // One auto-save pass (the repeater's tick).
    void auto_save();
    // Gmail's host came or went. The local save goes on either way; the host's return gives a fresh repeater
    // (ending a pass that never came back) and uploads what was saved while it was away.
    void set_auto_save_active(bool reachable);
    // Stops listening to the network and auto-save and closes the suggestions; harmless twice.
    void clean_composer();

    // The window asks to close: forced, sending, an untouched new draft deleted, an untouched draft opened again
    // left as it was, else the save sheet.
    void window_should_close();
    // "Do you want to save your draft?" with Save, Cancel and Discard on the window's sheets.
    void show_save_draft_sheet();
    void save_draft_sheet_result(int answer);
    // The Messages menu's Save Draft: saves and uploads now.
    void save_draft_command();

    // Send (0) or Send And Archive (1), from the buttons, the Messages menu and Ctrl+Return: the send checks,
    // then hide, final save and the send_draft action. A failed final save brings the window back with the
    // draft and the error, and sends nothing.
    void composer_send(std::int16_t send_archive = 0) override;

    // The sender pop-up's change, once the signature is swapped: saves, moves the draft to the account.
    void editor_did_change_sender(const std::shared_ptr<CVTAccount>& account);

    // Saves and action records that sessions started and a quit waits for: a forced close's save until its
    // upload is handed on, and each draft action until its records are stored (closed windows' included).
    static int pending_work();

    // What the draft operations and the send checks ask of their controller.
    void remove_draft_monitor();
    void show_error(const CVTError& error);
    std::shared_ptr<CVTDraftAlertPresenter> sheet_presenter() const;

private:
    class ReachabilityListener;
    std::shared_ptr<ReachabilityListener> reachability_listener_;
    Ports ports_;

    std::weak_ptr<ComposerDraftSession> weak() { return weak_from_this(); }
    void auto_save_completion(const std::optional<CVTError>& error, ComposerClock::TimePoint started);
    // The shared end of every save path: the four flags written into the info, then the upload when asked.
    void draft_info_completion(const DraftInfo& info, const std::optional<CVTError>& error, const SaveCompletion& completion,
                               std::int16_t delete_local, std::int16_t send_archive, std::int16_t include_attachments,
                               std::int16_t end_editing, bool upload);
    void upload_draft_if_reachable(const DraftInfo& info, const SaveCompletion& completion);
    // Uploads the draft saved while the host was away, with the auto-save's flags.
    void upload_waiting_draft();
    // A save went unuploaded for want of the host.
    bool upload_waiting_ = false;
    // Saves with the flags of a path that ends the composer (close, quit, Save Draft); handed_on, when given,
    // is called once the save failed or its upload was handed on.
    void save_and_upload(std::int16_t delete_local, std::int16_t end_editing, SaveCompletion completion,
                         std::function<void()> handed_on = nullptr);
    // The same once the editor's text was read (read: whether it could be).
    void save_read_text(bool read, std::int16_t delete_local, std::int16_t end_editing, SaveCompletion completion,
                        std::function<void()> handed_on);
    // The editor's text read into the message, then next (with false when it could not be read).
    void read_editor_then(std::function<void(bool read)> next);
    void send_check_completion(bool may_send, std::int16_t send_archive);
    void send_composer(std::int16_t send_archive);
    void send_read_text(bool read, std::int16_t send_archive);
    void send_saved_completion(const DraftInfo& info, const std::optional<CVTError>& error);
    // After a failed save that must not lose the text: the model counts as changed again and editing resumes.
    void resume_after_failed_save(const CVTError& error);
    void delete_and_close();
    void close_window();
};

}  // namespace vantor
