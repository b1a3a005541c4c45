/*
 * Turns refresh, network, send and folder events into the position of five banners at the edges of
 * the message list. An event method records what it learned, then moves a view by rewriting one
 * named constraint, at once or through the delay function of the setup. Delayed work holds a weak
 * pointer and looks at the state again when it runs, so an older request does not override a newer
 * one. The shown_ map tells which banners are in place and is kept even without a host view.
 * create() must make the object, because the callbacks are built from its shared ownership.
 */
#include "CVTMessageListStatus.h"

#include "Accounts/Manager/CVTAccountManager.h"
#include "Platform/AppKit/Alert.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/ObjectNotifications.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Shadows/CVTActionShadow.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/Cleanup/CVTFolderCleaner.h"
#include "Sync/Folders/CVTFolderUtility.h"
#include "ViewKit/Layers/LUMCAConstraint.h"
#include "Store/Shadows/CVTActionShadow.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

// Serves two timers: the syncing banner leaves this long after its refresh, and the failure bar
// comes in after the same wait, so the two follow each other.
constexpr auto hide_delay = std::chrono::milliseconds(2000);
constexpr auto no_connection_delay = std::chrono::milliseconds(2000);

// Hung on the list's top edge (the Trash bar) or standing on its bottom edge (the banners); `hidden_offset`
// moves it just outside.
struct Placement {
    const char* name;
    const char* constraint;
    double height;
    bool top;
};

// The one table of names, constraint names and heights. The names are also the keys of shown_, and
// the methods below repeat the constraint names as literals, so a rename has to be made in both
// places.
const Placement placements[] = {
    {"empty", "empty_view_top", CVTMessageListStatus::empty_view_h, true},
    {"refresh_failed", "refresh_failed_view_top", CVTMessageListStatus::refresh_failed_view_h, true},
    {"sync", "sync_view_bottom", CVTMessageListStatus::sync_view_h, false},
    {"sending", "sending_view_bottom", CVTMessageListStatus::sending_view_h, false},
    {"no_connection", "no_connection_view_bottom", CVTMessageListStatus::no_connection_view_h, false},
};

// An unknown name gets the first entry, the Trash bar's, and no error, so callers must pass a name
// from the table.
const Placement& placement(const std::string& name) {
    for (const auto& p : placements) {
        if (name == p.name) return p;
    }
    return placements[0];
}

// Whether two requests refresh the same folders.
bool same_folders(const CVTMultipleRefreshInfo& a, const CVTMultipleRefreshInfo& b) {
    // A request for one folder equals another request for that folder and no request by type.
    // Without folders, both the type and the account must agree; a missing account counts as an
    // empty id, so two requests across accounts match.
    if (a.folder || b.folder) return a.folder && b.folder && a.folder->folder == b.folder->folder;
    return a.folder_type == b.folder_type && (a.folder_type_account ? a.folder_type_account->account : os::ObjectID{}) ==
                                                 (b.folder_type_account ? b.folder_type_account->account : os::ObjectID{});
}

}  // namespace

std::shared_ptr<CVTMessageListStatus> CVTMessageListStatus::create(Setup setup) {
    // install() runs after the shared pointer exists: weak_from_this() gives an empty pointer
    // inside the constructor, and the callbacks would then do nothing.
    std::shared_ptr<CVTMessageListStatus> status(new CVTMessageListStatus(std::move(setup)));
    status->install();
    return status;
}

// Fills in the retry, sign-in and delay functions the caller left empty, so these are called
// without a check. The host, shown_folder, host_reachable and top_bars_height may stay empty and
// are tested before use.
CVTMessageListStatus::CVTMessageListStatus(Setup setup) : setup_(std::move(setup)) {
    if (!setup_.retry) {
        setup_.retry = [](const CVTMultipleRefreshInfo& request) { CVTAppCycleManager::shared().run_refresh(request); };
    }
    if (!setup_.sign_in_again) {
        setup_.sign_in_again = [](const std::string& mail, std::function<void(bool)> done) {
            CVTAccountManager::shared()->add_account(mail, nullptr, [done](std::optional<CVTError> error) {
                // The answer is brought to the main thread, since it goes on to change the
                // banners.
                main_queue::run_or_async([done, ok = !error] { done(ok); });
            });
        };
    }
    if (!setup_.delay) {
        setup_.delay = [](std::chrono::milliseconds after, std::function<void()> work) {
            // Even a delay of 0 runs from the main loop later, not inside the call, so code after
            // setup_.delay still runs first.
            Glib::signal_timeout().connect_once(std::move(work), static_cast<unsigned>(after.count()));
        };
    }
}

CVTMessageListStatus::~CVTMessageListStatus() {
    // The notification center outlives this object, so the observers are taken out by their
    // tokens.
    for (auto token : send_tokens_) ObjectNotifications<CVTActionShadow>::default_center().remove_observer(token);
}

void CVTMessageListStatus::install() {
    // Without a host no view is placed, and the banners exist only as entries of shown_.
    if (setup_.host) {
        std::pair<const char*, std::shared_ptr<LUMViewController>> views[] = {
            {"empty", empty_view_controller},
            {"refresh_failed", refresh_failed_view_controller},
            {"sync", sync_view_controller},
            {"sending", sending_view_controller},
            {"no_connection", no_connection_view_controller},
        };
        for (auto& [name, controller] : views) {
            const auto& p = placement(name);
            auto& view = controller->get_view();
            view->set_name(std::string(name) + "_view");
            setup_.host->add_sub_view(view);
            view->constrain_full_width_to_superlayer();
            view->constrain_height_to_superlayer(p.height, 0);
            // Hidden at first: just outside its edge.
            if (p.top) {
                view->constrain_min_y_to_superlayer(p.constraint, -p.height);
            } else {
                view->constrain_max_y_to_superlayer(p.constraint, -p.height);
            }
            shown_[name] = false;
        }
    }
    std::weak_ptr<CVTMessageListStatus> weak = weak_from_this();
    empty_view_controller->empty_delegatex = weak;
    refresh_failed_view_controller->on_retry = [weak] {
        if (auto self = weak.lock()) self->retry_failed_refresh();
    };
    // A cancelled send takes its banner away at once.
    sending_view_controller->on_cancel = [weak] {
        // The null shadow matters: show_sending_banner keeps the banner of another send only when
        // it is told which send ended, so a cancel with none passes that test.
        if (auto self = weak.lock()) self->show_sending_banner(false, nullptr);
    };
    // The send chain hands its action snapshot along: the banner's cancel reaches that send.
    auto& sends = ObjectNotifications<CVTActionShadow>::default_center();
    send_tokens_.push_back(sends.add_observer("START_SEND_DELAY_MAIL_NOTY", [weak](const std::string&, const auto& shadow) {
        log_verbose("start_send_delay_mail");
        if (auto self = weak.lock()) self->show_sending_banner(true, shadow);
    }));
    send_tokens_.push_back(sends.add_observer(
        "START_SENDING_MAIL_NOTY", [](const std::string&, const auto&) { log_verbose("start_sending_mail"); }));
    // Gmail was asked to send: the banner's Cancel can no longer stop it.
    send_tokens_.push_back(sends.add_observer("SEND_ASKED_MAIL_NOTY", [weak](const std::string&, const auto& shadow) {
        main_queue::run_or_async([weak, shadow] {
            if (auto self = weak.lock()) self->sending_view_controller->send_asked(shadow);
        });
    }));
    send_tokens_.push_back(sends.add_observer("END_SENDING_MAIL_NOTY", [weak](const std::string&, const auto& shadow) {
        log_verbose("end_sending_mail");
        if (auto self = weak.lock()) self->show_sending_banner(false, shadow);
    }));
}

std::shared_ptr<CVTFolderCleaner> CVTMessageListStatus::folder_cleaner() {
    if (!folder_cleaner_) folder_cleaner_ = std::make_shared<CVTFolderCleaner>();
    return folder_cleaner_;
}

bool CVTMessageListStatus::is_shown(const std::string& which) const {
    auto found = shown_.find(which);
    return found != shown_.end() && found->second;
}

// The request is stored first, because both calls read refresh_info: one to decide on the syncing
// banner, the other when its timer runs out.
void CVTMessageListStatus::refresh_started(const CVTMultipleRefreshInfo& request) {
    refresh_info = request;
    apply_refresh_info();
    watch_for_stall();
}

void CVTMessageListStatus::refresh_progressed() {
    // The list also changes without a refresh, for example after an action on a thread; then there
    // is nothing to watch.
    if (!refresh_info) return;
    show_not_answering(false);
    watch_for_stall();
}

// Timers are not cancelled but outnumbered. With the 15 second wait, a refresh that starts at 0 s
// takes count 1; a list change at 10 s takes count 2, so the timer at 15 s finds another count and
// returns, and the one at 25 s reports the stall if nothing else came.
void CVTMessageListStatus::watch_for_stall() {
    auto watch = ++stall_watch_;
    std::weak_ptr<CVTMessageListStatus> weak = weak_from_this();
    setup_.delay(stall_wait, [weak, watch] {
        auto self = weak.lock();
        // A stall is reported just for a refresh that concerns the shown folder, judged when the
        // timer fires, as the user may have changed folders meanwhile.
        if (!self || self->stall_watch_ != watch || !self->refresh_info || !self->wants_sync_banner()) return;
        self->show_not_answering(true);
    });
}

void CVTMessageListStatus::show_not_answering(bool show) {
    if (show == not_answering_) return;
    not_answering_ = show;
    no_connection_view_controller->get_view();  // its label exists before the text is set
    no_connection_view_controller->no_conenction_label->text_layer->set_string(
        _(show ? LUMNoConnectionViewController::not_answering_text : LUMNoConnectionViewController::offline_text));
    // Offline, the banner stays with its own text.
    bool offline = setup_.host_reachable && !setup_.host_reachable();
    // Goes to move_banner_to directly: move_no_connection_banner refuses to show while the host is
    // reachable, which is the usual state during a stall.
    if (show || !offline) move_banner_to("no_connection", show);
}

// A success takes the failure bar away when it covers the same folders as the stored failure. A
// failure replaces the stored one, writes the bar's text and button, and brings the bar in later.
void CVTMessageListStatus::refresh_finished(const CVTMultipleRefreshInfo& request, const std::optional<CVTError>& error) {
    if (!error) {
        if (failed_refresh && same_folders(*failed_refresh, request)) move_refresh_failed_banner(false);
        return;
    }
    // Picks the name for the message: the shown folder by its display name, another folder by its
    // path, a type other than the inbox as "the folders". A request for inboxes, or one with
    // neither folder nor type, keeps this default.
    std::string what = _("the inboxes");
    auto shown = setup_.shown_folder ? setup_.shown_folder() : nullptr;
    if (request.folder && shown && request.folder->folder == shown->object_id()) {
        what = CVTFolderUtility::folder_name(shown.get());
    } else if (request.folder) {
        what = request.folder->path;
    } else if (request.folder_type && *request.folder_type != folder_type::inbox) {
        what = _("the folders");
    }
    failed_refresh = request;
    // Cleared for each failure, so an expired sign-in from an earlier one does not leave "Sign In"
    // on a bar about a network error.
    sign_in_mail.clear();
    if (error->is(login_error::sign_in_expired)) {
        // The account of the failed request comes first, and the shown folder's account stands in
        // when the request names none. If neither gives an address, the bar offers "Try Again".
        if (request.folder && request.folder->account_shadow) {
            sign_in_mail = request.folder->account_shadow->mail;
        } else if (auto account = shown ? shown->account() : nullptr) {
            sign_in_mail = account->mail().value_or("");
        }
    }
    refresh_failed_view_controller->set_text(format_text("Could not refresh %s: %s", {what, localized(error->localized_description())}));
    refresh_failed_view_controller->set_button_title(sign_in_mail.empty() ? _("Try Again") : _("Sign In"));
    if (!sign_in_mail.empty()) ask_to_sign_in(sign_in_mail);
    // Once the syncing banner has left.
    std::weak_ptr<CVTMessageListStatus> weak = weak_from_this();
    setup_.delay(hide_delay, [weak] {
        // A success can come within the wait. If the refresh fails at 0 s and the same folders
        // succeed at 1 s, failed_refresh is empty at 2 s and the bar stays out.
        if (auto self = weak.lock(); self && self->failed_refresh) self->move_refresh_failed_banner(true);
    });
}

void CVTMessageListStatus::move_refresh_failed_banner(bool show) {
    // Hiding the bar also forgets the request it offers to run again.
    if (!show) failed_refresh.reset();
    shown_["refresh_failed"] = show;
    place_top_bars();
}

// Stacks the two top bars. With both shown, the failure bar sits at 30 and the list is told 74;
// with the failure bar alone the values are 0 and 44; with the Trash bar alone the failure bar
// hides at -44 and the list is told 30.
void CVTMessageListStatus::place_top_bars() {
    double empty = is_shown("empty") ? empty_view_h : 0;
    bool failed = is_shown("refresh_failed");
    if (setup_.host) {
        refresh_failed_view_controller->get_view()->update_constraint("refresh_failed_view_top", std::nullopt,
                                                                      failed ? empty : -refresh_failed_view_h);
    }
    if (setup_.top_bars_height) setup_.top_bars_height(empty + (failed ? refresh_failed_view_h : 0));
}

void CVTMessageListStatus::retry_failed_refresh() {
    if (!failed_refresh) return;
    if (!sign_in_mail.empty()) return sign_in_and_retry(sign_in_mail);
    // Copied before the bar is moved, since hiding it resets failed_refresh.
    auto request = *failed_refresh;
    move_refresh_failed_banner(false);
    setup_.retry(request);
}

void CVTMessageListStatus::ask_to_sign_in(const std::string& mail) {
    // While a question is open, a second account is not asked about, but sign_in_mail already
    // names it, so the bar's "Sign In" still reaches it.
    if (asking_sign_in_) return;
    asking_sign_in_ = true;
    Gtk::Window* parent = nullptr;
    if (setup_.host) {
        if (auto host = setup_.host->nsview.lock(); host && host->widget()) parent = dynamic_cast<Gtk::Window*>(host->widget()->get_root());
    }
    std::weak_ptr<CVTMessageListStatus> weak = weak_from_this();
    show_alert(format_text("Sign In to %s Again", mail),
               format_text("Google no longer accepts the sign-in of %s (it expired or access was taken back), so its mail "
                           "is not refreshed. Sign in again to go on; nothing stored is lost.",
                           mail),
               {_("Later"), _("Sign In")}, parent, [weak, mail](int chosen) {
                   auto self = weak.lock();
                   if (!self) return;
                   self->asking_sign_in_ = false;
                   // Buttons are numbered in the order given: 0 is "Later", 1 is "Sign In". After
                   // "Later" the bar keeps its "Sign In".
                   if (chosen == 1) self->sign_in_and_retry(mail);
               });
}

void CVTMessageListStatus::sign_in_and_retry(const std::string& mail) {
    std::weak_ptr<CVTMessageListStatus> weak = weak_from_this();
    setup_.sign_in_again(mail, [weak, mail](bool signed_in) {
        auto self = weak.lock();
        // A later failure may have replaced the address while the user signed in; the stored
        // request then belongs to another account and is not run here.
        if (!self || !signed_in || self->sign_in_mail != mail) return;
        // Must be empty before the retry, or retry_failed_refresh would start the sign-in again
        // instead of the refresh.
        self->sign_in_mail.clear();
        self->refresh_failed_view_controller->set_button_title(_("Try Again"));
        self->retry_failed_refresh();
    });
}

void CVTMessageListStatus::refresh_ended() {
    // Reset before the rest: the delayed hide asks wants_sync_banner, which answers no without a
    // request. Raising the count makes a pending stall check void.
    refresh_info.reset();
    ++stall_watch_;
    show_not_answering(false);
    schedule_sync_banner(false, false);
}

// Goes from the exact folder to its type. A request for the inbox type wants the banner while an
// inbox is shown and not while Trash is. A request with neither folder nor type wants it just when
// no folder is shown.
bool CVTMessageListStatus::wants_sync_banner() const {
    if (!refresh_info) return false;
    auto shown = setup_.shown_folder ? setup_.shown_folder() : nullptr;
    const auto& folder = refresh_info->folder;
    if (folder && shown && folder->folder == shown->object_id()) return true;
    if (folder && shown && static_cast<std::int16_t>(folder->folder_typez) == shown->folderType()) return true;
    if (!folder && !shown) return true;
    if (!refresh_info->folder_type) return !shown;
    return shown && shown->folderType() == static_cast<std::int16_t>(*refresh_info->folder_type);
}

void CVTMessageListStatus::apply_refresh_info() {
    if (wants_sync_banner()) {
        schedule_sync_banner(true, refresh_info->load_more);
    } else {
        schedule_sync_banner(false, false);
    }
}

void CVTMessageListStatus::schedule_sync_banner(bool show, bool loading_more) {
    std::weak_ptr<CVTMessageListStatus> weak = weak_from_this();
    setup_.delay(show ? std::chrono::milliseconds(0) : hide_delay, [weak, show, loading_more] {
        auto self = weak.lock();
        if (!self) return;
        // A hide scheduled before a refresh of this folder started does not take its banner away.
        if (!show && self->wants_sync_banner()) return;
        self->move_sync_banner(show, loading_more);
    });
}

// The label changes on the way in only, so a leaving banner keeps the text it was shown with.
void CVTMessageListStatus::move_sync_banner(bool show, bool loading_more) {
    if (show) {
        sync_view_controller->loading_more = loading_more;
        sync_view_controller->update_label();
    }
    shown_["sync"] = show;
    if (setup_.host) sync_view_controller->get_view()->update_constraint("sync_view_bottom", std::nullopt, show ? 0 : sync_view_h);
}

void CVTMessageListStatus::reachability_changed(bool reachable) {
    std::weak_ptr<CVTMessageListStatus> weak = weak_from_this();
    // Both directions wait, so a connection that flickers for less than two seconds does not move
    // the banner when it comes back in that time.
    setup_.delay(no_connection_delay, [weak, reachable] {
        if (auto self = weak.lock()) self->move_no_connection_banner(!reachable);
    });
}

void CVTMessageListStatus::move_no_connection_banner(bool show) {
    // An outage that ended within the delay shows nothing.
    if (show && setup_.host_reachable && setup_.host_reachable()) return;
    // A stalled refresh keeps its banner up until it ends.
    if (!show && not_answering_) return;
    move_banner_to("no_connection", show);
}

void CVTMessageListStatus::move_banner_to(const std::string& which, bool show) {
    shown_[which] = show;
    if (!setup_.host) return;
    const auto& p = placement(which);
    auto& view = which == "no_connection" ? no_connection_view_controller->get_view() : sync_view_controller->get_view();
    view->update_constraint(p.constraint, std::nullopt, show ? 0 : p.height);
}

void CVTMessageListStatus::update_empty_bar() {
    auto folder = setup_.shown_folder ? setup_.shown_folder() : nullptr;
    bool bar = folder && (folder->folderType() == static_cast<std::int16_t>(folder_type::trash) ||
                          folder->folderType() == static_cast<std::int16_t>(folder_type::spam));
    if (bar) {
        empty_view_controller->get_view();  // its label exists before the title is set
        empty_view_controller->last_folder = folder;
        empty_view_controller->update_title();
    }
    shown_["empty"] = bar;
    if (setup_.host) empty_view_controller->get_view()->update_constraint("empty_view_top", std::nullopt, bar ? 0 : -empty_view_h);
    // Comes after shown_ is updated, because the failure bar's place depends on whether this bar
    // is in.
    place_top_bars();
}

void CVTMessageListStatus::show_sending_banner(bool show, std::shared_ptr<CVTActionShadow> shadow) {
    // Send notifications may come from other threads, so the call is posted again to the main
    // queue, where views and shown_ are touched.
    if (!main_queue::is_main_thread()) {
        std::weak_ptr<CVTMessageListStatus> weak = weak_from_this();
        main_queue::async([weak, show, shadow = std::move(shadow)] {
            if (auto self = weak.lock()) self->show_sending_banner(show, shadow);
        });
        return;
    }
    sending_view_controller->get_view();
    // The end of one send leaves the banner of another that is still waiting, so that one can still be stopped.
    auto& shown_send = sending_view_controller->action_shadow;
    // Compares the snapshot and then its action, as one send may be described by two snapshots. If
    // A ends while B is on the banner, the call returns and B keeps its Cancel; if B ends, the
    // banner leaves.
    if (!show && shadow && shown_send && shown_send != shadow && shown_send->action != shadow->action) return;
    sending_view_controller->set_action_shadow(std::move(shadow));
    shown_["sending"] = show;
    if (setup_.host) {
        sending_view_controller->get_view()->update_constraint("sending_view_bottom", std::nullopt, show ? 0 : sending_view_h);
    }
}

}  // namespace vantor
