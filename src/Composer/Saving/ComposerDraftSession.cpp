#include "ComposerDraftSession.h"

#include <gtkmm.h>

#include <atomic>
#include <cstdio>

#include "Actions/Manager/CVTActionManager.h"
#include "Composer/CVTComposerAlertPresenter.h"
#include "Core/Lifecycle/CVTReachability.h"
#include "Core/Singletons/Log.h"
#include "Core/ui/CVTErrorUtility.h"
#include "Drafts/Composer/CVTComposerDraftOperations.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Drafts/Model/MessageLimit.h"
#include "Drafts/Send/CVTComposerProxyMessageCheckSendUtility.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

using Ops = CVTComposerDraftOperations<ComposerDraftSession>;

enum save_sheet_answer { answer_save = 0, answer_cancel = 1, answer_discard = 2 };

CVTDraftAlert save_draft_alert() {
    return {_("Do you want to save your draft?"), _("Your draft will be discarded if you don't save it"),
            {_("Save"), _("Cancel"), _("Discard")}};
}

// A send that could not take the editor's text as it shows goes nowhere, and the user hears so.
CVTError editor_unread_error() {
    return CVTError::platform("Composer", 0,
                              _("The text in the editor could not be read, so the message was not sent. Try again."));
}

std::atomic<int> session_work{0};

// One piece of work a quit waits for; ends once, when released or dropped, on any thread.
class WorkHold {
public:
    WorkHold() { ++session_work; }
    ~WorkHold() { release(); }
    WorkHold(const WorkHold&) = delete;
    WorkHold& operator=(const WorkHold&) = delete;
    void release() {
        if (!released_.exchange(true)) --session_work;
    }

private:
    std::atomic<bool> released_{false};
};

void run_action_of_manager(cvt_action_type type, const ComposerDraftSession::DraftInfo& info,
                           ComposerDraftSession::ActionCompletion completion) {
    // A quit waits until the action's records are stored (a stored action runs again after a restart), or
    // until it failed before that; the manager hops to the main queue before it writes them.
    auto hold = std::make_shared<WorkHold>();
    CVTActionArguments arguments;
    arguments.draft_info = info;
    arguments.local_block = [hold] { hold->release(); };
    arguments.block = [hold, completion = std::move(completion)](std::optional<CVTError> error) {
        hold->release();
        main_queue::run_or_async([completion, error] {
            if (completion) completion(error);
        });
    };
    CVTActionManager::shared().run_action(type, std::move(arguments));
}

}  // namespace

class ComposerDraftSession::ReachabilityListener : public CVTReachabilityProtocol {
public:
    explicit ReachabilityListener(std::weak_ptr<ComposerDraftSession> session) : session_(std::move(session)) {}
    void reachability_changed(bool reachable) override {
        main_queue::run_or_async([session = session_, reachable] {
            if (auto alive = session.lock()) alive->set_auto_save_active(reachable);
        });
    }

private:
    std::weak_ptr<ComposerDraftSession> session_;
};

int ComposerDraftSession::pending_work() { return session_work.load(); }

namespace {

// The composer's window while it lives: a session kept for a save or an upload still running outlives it.
class LiveWindow {
public:
    explicit LiveWindow(Gtk::Window& window) { g_weak_ref_init(&ref_, window.gobj()); }
    ~LiveWindow() { g_weak_ref_clear(&ref_); }
    LiveWindow(const LiveWindow&) = delete;
    LiveWindow& operator=(const LiveWindow&) = delete;
    // The window, or nullptr once it is gone. Main thread: its owner keeps it alive past this call.
    Gtk::Window* get() {
        auto* object = g_weak_ref_get(&ref_);
        if (!object) return nullptr;
        auto* window = Glib::wrap(GTK_WINDOW(object));
        g_object_unref(object);
        return window;
    }

private:
    GWeakRef ref_;
};

}  // namespace

ComposerSessionWindow ComposerSessionWindow::of(Gtk::Window& window, std::function<void()> finish_close) {
    ComposerSessionWindow calls;
    auto live = std::make_shared<LiveWindow>(window);
    calls.sheets = [live]() -> std::shared_ptr<CVTDraftAlertPresenter> {
        auto* shown = live->get();
        return shown ? std::make_shared<CVTComposerAlertPresenter>(shown) : nullptr;
    };
    calls.hide = [live] {
        if (auto* shown = live->get()) shown->set_visible(false);
    };
    calls.show = [live] {
        if (auto* shown = live->get()) shown->present();
    };
    calls.finish_close = std::move(finish_close);
    calls.present_error = [live](const CVTError& error) {
        auto* shown = live->get();
        CVTErrorUtility::show_error(error, shown && shown->get_visible() ? shown : nullptr);
    };
    return calls;
}

std::shared_ptr<ComposerDraftSession> ComposerDraftSession::open(const std::shared_ptr<CVTLocalMessage>& draft, ComposerSessionWindow window,
                                                                 composer_appearance appearance) {
    auto store = os::ObjectStore::default_store();
    if (!draft || !store) throw CVTError(draft_error::missing_draft);
    auto message = CVTComposerProxyMessageUtility::create_composer_message(draft, appearance);
    return std::make_shared<ComposerDraftSession>(std::move(message), store->monitor_object<CVTLocalMessage>(draft->object_id()),
                                                  std::move(window));
}

ComposerDraftSession::ComposerDraftSession(std::shared_ptr<CVTComposerProxyMessage> message,
                                           std::shared_ptr<os::ObjectMonitor<CVTLocalMessage>> monitor, ComposerSessionWindow window_calls,
                                           Ports ports)
    : draft_monitor(std::move(monitor)), composer_message(std::move(message)), window(std::move(window_calls)), ports_(std::move(ports)) {
    if (!ports_.clock) ports_.clock = ComposerClock::system();
    if (!ports_.reachable) ports_.reachable = [] { return CVTReachability::shared().can_reach_host(); };
    if (!ports_.update_draft) {
        ports_.update_draft = [this](SaveCompletion completion) {
            if (auto self = weak().lock()) Ops::update_draft(self, std::move(completion));
        };
    }
    if (!ports_.run_draft_action) ports_.run_draft_action = run_action_of_manager;
}

ComposerDraftSession::~ComposerDraftSession() {
    if (auto_save_timer) auto_save_timer->pause();
}

// --- auto-save ---

void ComposerDraftSession::start() {
    reachability_listener_ = std::make_shared<ReachabilityListener>(weak());
    CVTReachability::shared().add_listener(reachability_listener_);
    auto_save_timer = start_auto_save();
    auto_saving = false;
}

std::unique_ptr<ComposerTimer> ComposerDraftSession::start_auto_save() {
    auto timer = ports_.clock->make_timer(auto_save_interval, [session = weak()] {
        if (auto alive = session.lock()) alive->auto_save();
    });
    timer->start();
    return timer;
}

void ComposerDraftSession::auto_save() {
    // Nothing to save without a model either.
    if (!composer_message || !composer_message->is_modified()) return;
    if (sending) return log_verbose("auto_save sending skip");
    if (dismissing) return log_verbose("auto_save dismissing skip");
    if (auto_saving) {
        // A change made during a slow save (a busy upload) would otherwise wait a whole interval more.
        auto_save_again = true;
        return log_verbose("auto_save auto_saving later");
    }
    auto_saving = true;
    composer_message->set_modified(false);
    log_verbose("auto_save");
    auto started = ports_.clock->now();
    ports_.update_draft([session = weak(), started](const DraftInfo& info, const std::optional<CVTError>& error) {
        auto alive = session.lock();
        if (!alive) return;
        alive->draft_info_completion(
            info, error, [session, started](const DraftInfo&, const std::optional<CVTError>& failed) {
                if (auto again = session.lock()) again->auto_save_completion(failed, started);
            },
            0, 0, 1, 0, true);
    });
}

void ComposerDraftSession::auto_save_completion(const std::optional<CVTError>& error, ComposerClock::TimePoint started) {
    std::chrono::duration<double> elapsed = ports_.clock->now() - started;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", elapsed.count());
    log_verbose(std::string("auto_saved ") + seconds + " seconds elapsed");
    auto_saving = false;
    if (error) {
        log_error("cannot save draft " + error->text());
        // Not saved, or not uploaded: the next pass tries again even without a new change.
        if (composer_message) composer_message->set_modified(true);
    }
    if (std::exchange(auto_save_again, false)) auto_save();
}

void ComposerDraftSession::set_auto_save_active(bool reachable) {
    // Stopped with the composer: stays stopped.
    if (!reachable || !auto_save_timer) return;
    auto_save_timer->pause();
    auto_save_timer = start_auto_save();
    auto_saving = auto_save_again = false;
    upload_waiting_draft();
}

void ComposerDraftSession::upload_waiting_draft() {
    if (!upload_waiting_ || sending || dismissing || !ports_.reachable()) return;
    auto info = Ops::draft_info_of(*this);
    if (!info) return log_error("cannot upload draft " + info.error().text());
    upload_waiting_ = false;
    log_verbose("upload_waiting_draft");
    (*info)->delete_local = (*info)->send_archive = (*info)->end_editing = 0;
    (*info)->include_attachments = 1;
    ports_.run_draft_action(cvt_action_type::update_draft, *info, [session = weak()](const std::optional<CVTError>& error) {
        if (!error) return;
        log_error("cannot upload draft " + error->text());
        // The next pass saves and tries the upload again.
        if (auto alive = session.lock(); alive && alive->composer_message) alive->composer_message->set_modified(true);
    });
}

void ComposerDraftSession::clean_composer() {
    log_verbose("clean_composer");
    reachability_listener_.reset();
    if (auto_save_timer) auto_save_timer->pause();
    auto_save_timer.reset();
    if (window.close_suggestions) window.close_suggestions();
}

// --- saving ---

void ComposerDraftSession::draft_info_completion(const DraftInfo& info, const std::optional<CVTError>& error,
                                                 const SaveCompletion& completion, std::int16_t delete_local,
                                                 std::int16_t send_archive, std::int16_t include_attachments,
                                                 std::int16_t end_editing, bool upload) {
    if (error || !info) {
        if (completion) completion(nullptr, error.value_or(CVTError(draft_error::missing_draft)));
        return;
    }
    info->delete_local = delete_local;
    info->send_archive = send_archive;
    info->include_attachments = include_attachments;
    info->end_editing = end_editing;
    if (!upload) {
        if (completion) completion(info, std::nullopt);
        return;
    }
    upload_draft_if_reachable(info, completion);
}

void ComposerDraftSession::upload_draft_if_reachable(const DraftInfo& info, const SaveCompletion& completion) {
    if (!ports_.reachable()) {
        // Saved here; the upload waits for the host.
        upload_waiting_ = true;
        if (completion) completion(info, std::nullopt);
        return;
    }
    upload_waiting_ = false;
    ports_.run_draft_action(cvt_action_type::update_draft, info, [info, completion](const std::optional<CVTError>& error) {
        if (completion) completion(info, error);
    });
}

void ComposerDraftSession::save_and_upload(std::int16_t delete_local, std::int16_t end_editing, SaveCompletion completion,
                                           std::function<void()> handed_on) {
    // What the editor shows now is saved, not the text of its last change report.
    read_editor_then([session = weak(), delete_local, end_editing, completion = std::move(completion),
                      handed_on = std::move(handed_on)](bool read) {
        if (auto alive = session.lock()) alive->save_read_text(read, delete_local, end_editing, completion, handed_on);
        else if (handed_on) handed_on();
    });
}

void ComposerDraftSession::save_read_text(bool read, std::int16_t delete_local, std::int16_t end_editing,
                                          SaveCompletion completion, std::function<void()> handed_on) {
    // Unread, the text of the last change report is still better kept than nothing.
    if (!read) log_error("save: the editor's text could not be read, its last read text is saved");
    // Grown over the limit at the last moment: refused as any such text is, but for a forced close, which keeps
    // the last text that fit.
    if (composer_message && composer_message->body_over_limit && !force_closing) {
        if (completion) completion(nullptr, message_over_limit_error());
        if (handed_on) handed_on();
        return;
    }
    ports_.update_draft([session = weak(), delete_local, end_editing, completion = std::move(completion),
                         handed_on = std::move(handed_on)](const DraftInfo& info, const std::optional<CVTError>& error) {
        auto alive = session.lock();
        if (!alive) return;
        if (error || !info) {
            if (completion) completion(info, error.value_or(CVTError(draft_error::missing_draft)));
            if (handed_on) handed_on();
            return;
        }
        // Saved: the upload goes on in the background; its error is the completion's second answer.
        if (completion) completion(info, std::nullopt);
        alive->draft_info_completion(
            info, std::nullopt,
            [session](const DraftInfo&, const std::optional<CVTError>& failed) {
                if (!failed) return;
                log_error("cannot upload draft " + failed->text());
                if (auto again = session.lock()) again->show_error(*failed);
            },
            delete_local, 0, 1, end_editing, true);
        // The upload, when there is one, holds the quit from here on.
        if (handed_on) handed_on();
    });
}

void ComposerDraftSession::save_draft_command() {
    if (!composer_message) return;
    if (composer_message->body_over_limit) return show_error(message_over_limit_error());
    composer_message->set_modified(true);
    save_and_upload(0, 0, [session = weak()](const DraftInfo&, const std::optional<CVTError>& error) {
        if (!error) return;
        if (auto alive = session.lock()) {
            alive->show_error(*error);
            alive->composer_message->set_modified(true);
        }
    });
}

// --- closing ---

void ComposerDraftSession::window_should_close() {
    if (force_closing) {
        clean_composer();
        // The window goes at once; the quit waits (pending_work) until the save is stored and its upload is
        // recorded as an action. The session lives until then.
        auto keep = std::make_shared<std::shared_ptr<ComposerDraftSession>>(shared_from_this());
        auto hold = std::make_shared<WorkHold>();
        // Out of sight at once; closed once the editor's text is read (a closed editor answers nothing).
        if (window.hide) window.hide();
        read_editor_then([keep, hold](bool read) {
            auto alive = *keep;
            if (!alive) return;
            alive->save_read_text(
                read, 1, 1,
                [session = alive->weak()](const DraftInfo&, const std::optional<CVTError>& error) {
                    if (!error) return;
                    log_error("cannot save draft " + error->text());
                    if (auto again = session.lock()) again->show_error(*error);
                },
                [hold, keep] {
                    hold->release();
                    keep->reset();
                });
            alive->close_window();
        });
        return;
    }
    if (sending) return close_window();
    dismissing = true;
    if (composer_message && !composer_message->is_ever_modified()) {
        // Untouched: a draft opened again stays as it was; a new message, reply or forward was never wanted.
        if (composer_message->type != composer_type::editor) return delete_and_close();
        clean_composer();
        return close_window();
    }
    show_save_draft_sheet();
}

void ComposerDraftSession::show_save_draft_sheet() {
    auto sheets = sheet_presenter();
    if (!sheets) {
        dismissing = false;
        return;
    }
    sheets->present(save_draft_alert(), [session = weak()](int answer) {
        if (auto alive = session.lock()) alive->save_draft_sheet_result(answer);
    });
}

void ComposerDraftSession::save_draft_sheet_result(int answer) {
    if (answer == answer_discard) return delete_and_close();
    if (answer != answer_save) {
        dismissing = false;
        return;
    }
    // The editor's text cannot be saved as it is: the window stays with it, and the user hears why.
    if (composer_message && composer_message->body_over_limit) {
        dismissing = false;
        return show_error(message_over_limit_error());
    }
    // The window closes once the text is in the store; a failed save keeps it open with the text and the error.
    clean_composer();
    save_and_upload(1, 1, [session = weak()](const DraftInfo&, const std::optional<CVTError>& error) {
        auto alive = session.lock();
        if (!alive) return;
        if (!error) return alive->close_window();
        alive->dismissing = false;
        alive->resume_after_failed_save(*error);
    });
}

void ComposerDraftSession::delete_and_close() {
    clean_composer();
    if (auto info = Ops::draft_info_of(*this)) {
        (*info)->delete_local = 1;
        ports_.run_draft_action(cvt_action_type::delete_draft, *info, [session = weak()](const std::optional<CVTError>& error) {
            if (!error) return;
            if (auto alive = session.lock()) alive->show_error(*error);
        });
    } else {
        show_error(info.error());
    }
    close_window();
}

void ComposerDraftSession::close_window() {
    if (window.finish_close) window.finish_close();
}

void ComposerDraftSession::resume_after_failed_save(const CVTError& error) {
    log_error("cannot save draft " + error.text());
    if (composer_message) composer_message->set_modified(true);
    start();
    show_error(error);
}

// --- sending ---

void ComposerDraftSession::composer_send(std::int16_t send_archive) {
    if (sending) return log_warn("already sending");
    if (!composer_message) return show_error(CVTError(draft_error::missing_composer_message));
    // The message would go without the text the editor shows.
    if (composer_message->body_over_limit) return show_error(message_over_limit_error());
    sending = true;
    CVTComposerProxyMessageCheckSendUtility::check_send(*composer_message, shared_from_this(),
                                                        [session = weak(), send_archive](bool may_send) {
                                                            if (auto alive = session.lock()) alive->send_check_completion(may_send, send_archive);
                                                        });
}

void ComposerDraftSession::read_editor_then(std::function<void(bool read)> next) {
    if (!window.read_editor) return next(true);
    window.read_editor(std::move(next));
}

void ComposerDraftSession::send_check_completion(bool may_send, std::int16_t send_archive) {
    if (may_send) return send_composer(send_archive);
    sending = false;
}

void ComposerDraftSession::send_composer(std::int16_t send_archive) {
    log_verbose("composer_send send_and_archive " + std::to_string(send_archive));
    clean_composer();
    // Out of sight, not closed: a failed final save brings the window back with everything in it.
    if (window.hide) window.hide();
    // Exactly what the editor shows goes: its text is read now, after the last key, not taken from its last
    // change report.
    read_editor_then([session = weak(), send_archive](bool read) {
        if (auto alive = session.lock()) alive->send_read_text(read, send_archive);
    });
}

void ComposerDraftSession::send_read_text(bool read, std::int16_t send_archive) {
    if (!read || !composer_message || composer_message->body_over_limit) {
        // Nothing goes: the window comes back with the text. A text that just grew over the limit was named by
        // the read itself.
        sending = false;
        if (window.show) window.show();
        if (!read || !composer_message) return resume_after_failed_save(editor_unread_error());
        composer_message->set_modified(true);
        return start();
    }
    ports_.update_draft([session = weak(), send_archive](const DraftInfo& info, const std::optional<CVTError>& error) {
        auto alive = session.lock();
        if (!alive) return;
        alive->draft_info_completion(
            info, error,
            [session](const DraftInfo& saved, const std::optional<CVTError>& failed) {
                if (auto again = session.lock()) again->send_saved_completion(saved, failed);
            },
            1, send_archive, 1, 1, false);
    });
}

void ComposerDraftSession::send_saved_completion(const DraftInfo& info, const std::optional<CVTError>& error) {
    if (error || !info) {
        // Nothing is sent: the window comes back with the draft as it was and the error.
        sending = false;
        if (window.show) window.show();
        return resume_after_failed_save(error.value_or(CVTError(draft_error::missing_draft)));
    }
    ports_.run_draft_action(cvt_action_type::send_draft, info, [session = weak()](const std::optional<CVTError>& failed) {
        if (!failed) return;
        log_error("send_saved_completion " + failed->text());
        if (auto alive = session.lock()) alive->show_error(*failed);
        else CVTErrorUtility::show_error(*failed);
    });
    close_window();
}

// --- the sender ---

void ComposerDraftSession::editor_did_change_sender(const std::shared_ptr<CVTAccount>& account) {
    if (auto self = weak().lock()) Ops::editor_did_change_sender(self, std::nullopt, account);
}

// --- what the draft operations ask ---

void ComposerDraftSession::remove_draft_monitor() {
    main_queue::run_or_async([session = weak()] {
        if (auto alive = session.lock()) alive->draft_monitor.reset();
    });
}

void ComposerDraftSession::show_error(const CVTError& error) {
    if (window.present_error) return window.present_error(error);
    log_error("composer error " + error.text());
}

std::shared_ptr<CVTDraftAlertPresenter> ComposerDraftSession::sheet_presenter() const {
    return window.sheets ? window.sheets() : nullptr;
}

}  // namespace vantor
