/*
 * Shows the selected thread in a web view and carries out what its page asks for. A selection goes
 * through show_threads and show_threads_now to render_threads, which queues a render and a page
 * load; the page's ready report ends the load and starts the watch on the thread in the store.
 * Later changes update marks in the page by script, or render it again when its messages differ.
 * The last_thread members hold the selection, and delayed callbacks keep only weak pointers and
 * check that selection or the current load before acting.
 */
#include "CVTDetailFullWebViewController.h"

#include "Platform/Foundation/Localization.h"
#include "ViewKit/Access/AccessibleWidget.h"
#include "CVTJsExecuteOperation.h"

#include <glib.h>

#include <algorithm>

#include "Actions/Vocabulary/CVTRunActionInfo.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Web/JsCall.h"
#include "Platform/Web/PagePath.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Platform/Web/PageView.h"
#include "Reader/Render/CVTThreadMacWebDetailDataOperation.h"
#include "Reader/Render/ThreadExpansion.h"
#include "Reader/CVTHtmlManager.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Reader/View/OutsideOpening.h"
#include "Reader/View/ReaderPageCommand.h"
#include "Reader/View/ThreadNavigation.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace vantor {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// Each chunk of a long thread's middle gets this long to settle in the page before the next one comes.
constexpr auto k_expand_chunk_wait = 300ms;
}  // namespace

// No web view is made here: make_web_view takes weak_from_this, which is empty until a shared_ptr
// owns the controller.
CVTDetailFullWebViewController::CVTDetailFullWebViewController(Settings settings) : settings_(std::move(settings)) {
    root_.set_name("detail_view");
    root_.set_hexpand(true);
    root_.set_vexpand(true);
}

CVTDetailFullWebViewController::~CVTDetailFullWebViewController() {
    stop_watching_thread();
    // The tokens are set by make_web_view, so they are still empty when no thread was ever shown.
    for (auto& token : {appearance_token_, inbox_vantor_token_, icon_token_})
        if (token) NotificationCenter::default_center().remove_observer(*token);
    render_queue.cancel_all_operations();
    attachment_detail_queue.cancel_all_operations();
    // The widgets leave root_ while the pages that own them still exist.
    for (auto& pooled : wk_circular_buffer) root_.remove(pooled.page->widget());
}

// Hands out a pooled view that is not in use, or makes another and adds its widget to the pane.
// The pool keeps ownership, so the caller must not delete the returned pointer.
PageView* CVTDetailFullWebViewController::web_view_from_pool() {
    for (auto& pooled : wk_circular_buffer)
        if (!pooled.in_use) {
            pooled.page->widget().set_visible(true);
            pooled.in_use = true;
            return pooled.page.get();
        }
    wk_circular_buffer.push_back(CVTDetailWKWebView{make_web_view(), true});
    root_.append(wk_circular_buffer.back().page->widget());
    return wk_circular_buffer.back().page.get();
}

// Makes a view whose callbacks come back to this controller through a weak pointer, so an event
// after the controller is gone does nothing. The notification observers belong to the controller,
// not to the view: their tokens are checked so that a second view does not register them again.
std::unique_ptr<PageView> CVTDetailFullWebViewController::make_web_view() {
    std::weak_ptr<CVTDetailFullWebViewController> weak = weak_from_this();
    // The remote image setting given here is only a start: render_threads sets it again for each
    // request, as the folder or the preference may have changed.
    auto view = std::make_unique<PageView>(PageViewSettings{settings_.render_folder, settings_.rules_folder,
                                                            remote_images_setting() != 0, "vantor", {"msg", "log"},
                                                            settings_.page_script});
    accessible::set_label(view->widget(), _("Message"));
    view->on_message([weak](std::string_view channel, const nlohmann::json& body) {
        if (auto self = weak.lock()) self->receive_script_message(channel, body);
    });
    view->on_link([weak](const std::string& uri) {
        if (auto self = weak.lock()) self->decide_link(uri);
    });
    // Only the view on screen has a page load to end.
    view->on_load([weak, page = view.get()](std::optional<std::string> error) {
        auto self = weak.lock();
        if (self && error && self->web_view_ == page && self->current_load_) self->current_load_->page_load_failed(*error);
    });
    // A view whose web process ended shows nothing until it loads again: the view on screen shows its thread
    // again, unless its page keeps ending its process, which would go on without end.
    view->on_process_ended([weak, page = view.get()](bool again) {
        auto self = weak.lock();
        if (!self || self->web_view_ != page) return;
        if (again) return page->show_text(_("This conversation cannot be shown: its page stopped each time it was drawn."));
        self->render_threads(self->last_threads.value_or(Threads{}), false);
    });
    view->widget().set_hexpand(true);
    view->widget().set_vexpand(true);
    if (!appearance_token_)
        appearance_token_ = NotificationCenter::default_center().add_observer(
            "dark_mode_changed_noty",
            [weak](const Notification&) {
                if (auto self = weak.lock()) self->appearance_changed();
            },
            nullptr, true);
    if (!icon_token_)
        icon_token_ = NotificationCenter::default_center().add_observer(
            "icon_downloaded_noty",
            [weak](const Notification& note) {
                // A note without a string under "mail" becomes nullopt, which refresh_sender_icons
                // takes as a refresh for all senders of the shown thread.
                auto it = note.user_info.find("mail");
                const auto* mail = it != note.user_info.end() ? std::get_if<std::string>(&it->second) : nullptr;
                if (auto self = weak.lock()) self->refresh_sender_icons(mail ? std::optional<std::string>(*mail) : std::nullopt);
            },
            nullptr, true);
    // The empty-folder page replaces the page of no selection, and goes again, as the list's folder empties
    // or fills; a shown thread stays.
    if (!inbox_vantor_token_)
        inbox_vantor_token_ = NotificationCenter::default_center().add_observer(
            "inbox_vantor_changed_noty",
            [weak](const Notification&) {
                auto self = weak.lock();
                if (self && self->web_view_ && !self->last_thread) self->render_threads(Threads{}, false);
            },
            nullptr, true);
    apply_web_view_appearance(*view);
    return view;
}

void CVTDetailFullWebViewController::account_manager_did_change(const std::shared_ptr<CVTAccount>&,
                                                                const std::shared_ptr<CVTFolder>&,
                                                                const Threads& threads, account_manager_event event,
                                                                bool) {
    // The reader follows only the change of selected threads; the account and folder are read
    // through settings_ when they are needed.
    if (event == account_manager_event::threads) show_threads(threads);
}

// Shows the selection later in either case: from the main queue at once, or from the main queue
// after a painted frame. The threads are copied into the task, so the caller's list may change
// meanwhile.
void CVTDetailFullWebViewController::show_threads(const Threads& threads) {
    std::weak_ptr<CVTDetailFullWebViewController> weak = weak_from_this();
    auto show = [weak, threads] {
        if (auto self = weak.lock()) self->show_threads_now(threads);
    };
    // The first selection makes the web view and starts its web process, the longest step of a start: it waits
    // for the window's next frame, so the list is drawn first.
    auto* clock = !web_view_ && root_.get_mapped() ? gtk_widget_get_frame_clock(GTK_WIDGET(root_.gobj())) : nullptr;
    // There is no clock to wait for when a web view already exists or the pane is not mapped.
    if (!clock) return main_queue::async(std::move(show));
    // The signal carries only a plain pointer, so the task goes on the heap and the handler that
    // runs takes it over and deletes it.
    auto* box = new std::function<void()>(std::move(show));
    auto drawn = +[](GdkFrameClock* frame_clock, gpointer data) {
        // Disconnected first: the signal comes with every frame, and a second call would use the
        // deleted task.
        g_signal_handlers_disconnect_by_data(frame_clock, data);
        auto* pending = static_cast<std::function<void()>*>(data);
        main_queue::async(std::move(*pending));
        delete pending;
    };
    g_signal_connect(clock, "after-paint", G_CALLBACK(drawn), box);
    // Asks for a frame, since an idle window would otherwise paint none and the selection would
    // wait.
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
}

// Makes these threads the selection and renders them. The members are set before render_threads
// because shown_message_ids, thread_messages and the load's selection check read them. An empty
// list leaves last_thread null and the zguid "", which equals the empty zguid render_threads works
// out, so the page of no selection passes that check too.
void CVTDetailFullWebViewController::show_threads_now(const Threads& threads) {
    stop_watching_thread();
    selected_messagex.reset();
    last_threads = threads;
    last_thread = threads.empty() ? nullptr : threads.front();
    last_thread_zguid = last_thread ? last_thread->zguid().value_or("") : "";
    if (!web_view_) web_view_ = web_view_from_pool();
    render_threads(threads);
}

void CVTDetailFullWebViewController::apply_web_view_appearance(PageView& view) {
    // Without a dark_mode setting the page is light.
    bool dark = settings_.dark_mode && settings_.dark_mode();
    CVTHtmlManager::shared().set_dark_mode(dark);
    // Dark pages draw on the pane's own background; light ones on white.
    GdkRGBA background{1, 1, 1, dark ? 0.0f : 1.0f};
    webkit_web_view_set_background_color(view.web_view(), &background);
}

// Pooled views get their new background at once, and the page on screen is rendered again. It
// counts as the same selection, so attachment work in progress is not cancelled.
void CVTDetailFullWebViewController::appearance_changed() {
    CVTHtmlManager::shared().set_dark_mode(settings_.dark_mode && settings_.dark_mode());
    for (auto& pooled : wk_circular_buffer) apply_web_view_appearance(*pooled.page);
    if (web_view_) render_threads(last_threads.value_or(Threads{}), false);
}

// Watches last_thread in the store in place of any thread watched before. It is called when the
// page reports itself ready, and show_threads_now stops the old watch, so a newly selected thread
// gets no script updates before its page can take them.
void CVTDetailFullWebViewController::watch_shown_thread() {
    stop_watching_thread();
    auto store = os::ObjectStore::default_store();
    if (!last_thread || !store) return;
    thread_monitor = store->monitor_object<CVTThread>(last_thread->object_id());
    std::weak_ptr<CVTDetailFullWebViewController> weak = weak_from_this();
    // Kept by value, so the queued deletion can tell whether the selection is still the thread
    // that was watched.
    auto id = last_thread->object_id();
    thread_monitor_token_ = thread_monitor->add_observer([weak, id](os::ObjectMonitorBase::Event event) {
        auto self = weak.lock();
        if (!self || !self->thread_monitor) return;
        if (event == os::ObjectMonitorBase::Event::deleted) {
            // The thread is gone (its last message deleted, an emptied Trash): its page goes too, unless the
            // selection has already moved to another thread.
            main_queue::async([weak, id] {
                auto self = weak.lock();
                if (self && self->last_thread && self->last_thread->object_id() == id) self->show_threads_now({});
            });
            return;
        }
        auto thread = self->thread_monitor->object();
        if (!thread) return;
        // One render for a burst of commits.
        if (self->thread_update_pending_) return;
        // Events that come before the queued update runs are dropped at the check above; the
        // update reads the marks when it runs, not when the first event came.
        self->thread_update_pending_ = true;
        main_queue::async([weak, thread] {
            auto self = weak.lock();
            if (!self) return;
            // Cleared before the update, so a commit that arrives during it queues another one.
            self->thread_update_pending_ = false;
            self->thread_updated(thread);
        });
    });
}

// May be called repeatedly: the token goes back to 0, which stands for no observer, and the next
// call then removes nothing.
void CVTDetailFullWebViewController::stop_watching_thread() {
    if (thread_monitor && thread_monitor_token_) thread_monitor->remove_observer(thread_monitor_token_);
    thread_monitor_token_ = 0;
}

// The zguids of the messages the page shows, in page order. render_threads stores them and
// thread_updated compares them, so a changed order counts as a difference as well as an added or
// removed message.
std::vector<std::string> CVTDetailFullWebViewController::shown_message_ids() const {
    std::vector<std::string> ids;
    for (const auto& message : folder_messages()) ids.push_back(message->zguid().value_or(""));
    return ids;
}

// Brings the page in line with a changed thread. An update queued for a thread that is no longer
// selected is dropped by the object id.
void CVTDetailFullWebViewController::thread_updated(const std::shared_ptr<CVTThread>& thread) {
    if (!thread || !last_thread || thread->object_id() != last_thread->object_id() || !last_threads) return;
    // A message that came or went needs blocks the page does not have: the same thread is rendered again, and
    // downloads and saves of its attachments go on.
    if (shown_message_ids() != page_message_ids_) return render_threads(*last_threads, false);
    // Keyed by page identifier, for instance {"a_1": {"starred": 1, "unread": 0}} for the zguid
    // "a-1". thread_messages is not narrowed to the selected folder, so messages outside it can be
    // among the marks.
    nlohmann::json marks = nlohmann::json::object();
    for (const auto& message : thread_messages())
        marks[page_form(message->zguid().value_or(""))] = {{"starred", message->starred()}, {"unread", message->unread()}};
    call_page_function("cvt_updated_thread", marks);
    // The labels are built apart from the marks, so a failure here is logged and the marks already
    // sent still stand.
    try {
        auto labels = CVTThreadMacWebDetailDataOperation::labels_html(
            *thread, settings_.selected_folder ? settings_.selected_folder() : nullptr);
        call_page_function("cvt_updated_label_thread", nlohmann::json{{"labels", labels}});
    } catch (const std::exception& error) {
        log_error(std::string("cannot cvt_updated_label_thread ") + error.what());
    }
}

// Spam gives 0 whatever the preference says, and so does a preference that is absent or not an
// integer. Other values pass through unchanged: render_threads lets the view load remote images
// for any nonzero value, while expand_chunks prepares bodies with them only for 1.
int CVTDetailFullWebViewController::remote_images_setting() const {
    auto folder = settings_.selected_folder ? settings_.selected_folder() : nullptr;
    if (folder && folder->folderType() == raw_value(folder_type::spam)) return 0;
    auto value = CVTPreferenceData::shared().get_value("pref_auto_load_remote_images");
    return value && std::holds_alternative<long long>(*value) ? int(std::get<long long>(*value)) : 0;
}

// Replaces the page, ending any render or load still under way. The render operation produces the
// page file, the load operation puts it in the view and ends when page_ready or page_load_failed
// is called. With new_selection false the same thread is drawn again and attachment downloads go
// on.
void CVTDetailFullWebViewController::render_threads(const Threads& threads, bool new_selection) {
    if (!web_view_) return;
    auto zguid = threads.empty() ? std::string() : threads.front()->zguid().value_or("");
    render_queue.cancel_all_operations();
    if (new_selection) attachment_detail_queue.cancel_all_operations();
    // The new page has its middle collapsed again, so expand_thread may fill it once more.
    is_expanded = false;
    page_message_ids_ = shown_message_ids();
    if (current_load_) current_load_->page_load_failed("replaced by a newer render");
    current_load_.reset();
    // With no address noted, a late ready report of the old page matches nothing in
    // handle_page_message and cannot end the new load.
    loading_page_uri_.clear();

    CVTReaderRenderRequest request{threads, settings_.selected_folder ? settings_.selected_folder() : nullptr,
                                   settings_.inbox_vantor && settings_.inbox_vantor(), remote_images_setting()};
    // The view follows the same value as the request, so it does not block images the page was
    // rendered to load, or the reverse.
    web_view_->set_allow_remote_images(request.load_remote_images != 0);
    if (!settings_.render) {
        log_error("error render thread pages are not available");
        return;
    }
    // Images not yet downloaded show a placeholder until their download points the page at them.
    bool fetch_images = false;
    // One attachment with downloaded() == 0 is enough. The fetch itself waits for the load's
    // complete_block, when there is a page to point at the files.
    for (const auto& message : thread_messages())
        for (const auto& attachment : message->attachments()) fetch_images |= attachment->downloaded() == 0;
    auto render = settings_.render(request);
    auto load = make_op<CVTReaderPageLoadOperation>();
    load->time_out = settings_.page_time_out;
    feed(render, load, &CVTReaderPageLoadOperation::render_result);
    std::weak_ptr<CVTDetailFullWebViewController> weak = weak_from_this();
    render->complete_block = [](const CVTBaseOperation::Ptr& op) {
        if (auto error = op->error()) log_error("error render " + error->text());
    };
    load->start_load = [weak, zguid](const fs::path& page) {
        auto self = weak.lock();
        if (!self || !self->web_view_) return;
        // The selection may have changed while the page was rendered; an outdated page is not put
        // in the view.
        if (!self->last_thread_zguid || *self->last_thread_zguid != zguid) {
            if (self->current_load_) self->current_load_->page_load_failed("selection moved on");
            return;
        }
        // expand_thread renders the hidden messages against this page's folder.
        self->last_render = page;
        std::error_code error;
        auto relative = fs::relative(page, self->settings_.render_folder, error);
        if (error || relative.empty()) return self->current_load_->page_load_failed("page outside the render folder");
        // Noted before the load starts, because the ready report is accepted only when it names
        // this address.
        self->loading_page_uri_ = page_uri(relative.generic_string());
        self->web_view_->load(relative.generic_string());
    };
    load->complete_block = [weak, fetch_images](const CVTBaseOperation::Ptr& op) {
        auto error = op->error();
        if (error && !op->is_cancelled()) log_error("page load " + error->text());
        // A cancelled load without an error of its own gets one here, so page_load_observer does
        // not take it for a page that loaded.
        if (!error && op->is_cancelled()) error = CVTError::platform("Operation", url_error_cancelled, "cancelled");
        // The controller's members are touched on the main queue, not wherever the operation
        // happens to finish.
        main_queue::async([weak, error, op, fetch_images] {
            auto self = weak.lock();
            if (!self) return;
            // A newer render may have put its own load here by now, and that one must stay.
            if (self->current_load_ == op) self->current_load_.reset();
            if (!error && fetch_images) self->load_thread_images(self->last_thread, attachment_type_filter::all, false);
            if (self->page_load_observer) self->page_load_observer(error);
        });
    };
    render->set_queue_priority(QueuePriority::very_high);
    load->set_queue_priority(QueuePriority::very_high);
    // The load works on the page the render produces, so it must not start before the render has
    // finished.
    load->add_dependency(render);
    current_load_ = load;
    render_queue.add_operations(std::vector<CVTBaseOperation::Ptr>{render, load});
}

// Sorts page messages by channel: "log" goes to the application's log, "msg" to
// handle_page_message, and other channels are ignored. A logged value that is no string is written
// as JSON, so {"err": {"a": 1}} logs WK err {"a":1}.
void CVTDetailFullWebViewController::receive_script_message(std::string_view channel, const nlohmann::json& body) {
    if (channel == "log") {
        if (!body.is_object()) return log_error("WK log not a dict");
        auto text = [](const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
        if (body.contains("err")) log_error("WK err " + text(body["err"]));
        if (body.contains("log")) log_verbose("WK log " + text(body["log"]));
        return;
    }
    if (channel != "msg") return;
    if (!body.is_object()) return log_error("WK msg not a dict");
    handle_page_message(body);
}

// The thread's messages in whatever folder they lie, less drafts deleted locally. Use
// folder_messages for what the page shows and for positions in it.
std::vector<std::shared_ptr<CVTMessage>> CVTDetailFullWebViewController::thread_messages() const {
    if (!last_thread) return {};
    std::vector<std::shared_ptr<CVTMessage>> messages;
    for (auto& message : last_thread->messages())
        if (message->local_deleted_draft() == 0) messages.push_back(message);
    return messages;
}

// The messages the page shows for the selected folder. Positions in this list are what
// expand_chunks and thread_message_at_offset count in, so a page's blocks, chunks and steps must
// come from this same list.
std::vector<std::shared_ptr<CVTMessage>> CVTDetailFullWebViewController::folder_messages() const {
    if (!last_thread) return {};
    return CVTThreadUtility::messages_for_folder(*last_thread, settings_.selected_folder ? settings_.selected_folder()
                                                                                        : nullptr);
}

// Finds a message by the identifier used inside the page. Only the shown thread is searched, so a
// page cannot name a message of another thread; an unknown identifier gives null.
std::shared_ptr<CVTMessage> CVTDetailFullWebViewController::message_with_page_id(const std::string& page_id) const {
    auto zguid = record_form(page_id);
    for (auto& message : thread_messages())
        if (message->zguid() == zguid) return message;
    return nullptr;
}

// Carries out the one command reader_page_command finds in the message. Message identifiers arrive
// in page form and go through message_with_page_id; folder identifiers are compared with the
// folder's zguid as they come.
void CVTDetailFullWebViewController::handle_page_message(const nlohmann::json& body) {
    auto command = reader_page_command(body);
    if (!command) return;
    const auto& key = command->key;
    if (key == "cvt_label_select") {
        auto account = last_thread ? last_thread->account() : nullptr;
        if (!account) return;
        for (auto& folder : account->folders())
            if (folder->zguid() == command->value && settings_.select_folder) return settings_.select_folder(folder);
    } else if (key == "cvt_select_message") {
        // An unknown identifier clears the selected message, after which the quote, header and
        // step commands do nothing.
        selected_messagex = message_with_page_id(command->value);
    } else if (key == "cvt_label_remove") {
        // No messages are given, so the label is taken off the whole thread.
        auto info = make_action_info(cvt_action_type::modify_label, {});
        auto account = last_thread ? last_thread->account() : nullptr;
        if (!info || !account) return;
        for (auto& folder : account->folders())
            if (folder->zguid() == command->value) {
                info->folders_remove = std::vector{folder};
                if (settings_.run_action_info) settings_.run_action_info(info);
                return;
            }
    } else if (key == "cvt_star") {
        auto message = message_with_page_id(command->value);
        if (!message) return;
        // The new state is the opposite of the stored one, not of what the page displays, and it
        // applies to this message alone.
        run_page_action(message->starred() == 1 ? cvt_action_type::mark_as_unstarred
                                                            : cvt_action_type::mark_as_starred,
                        {message});
    } else if (key == "cvt_reply") {
        // Reply, reply all and forward name no message, so make_action_info passes the shown
        // thread.
        run_page_action(cvt_action_type::reply);
    } else if (key == "cvt_reply_all") {
        run_page_action(cvt_action_type::reply_all);
    } else if (key == "cvt_forward") {
        run_page_action(cvt_action_type::forward);
    } else if (key == "cvt_save_all_attachment") {
        if (auto message = message_with_page_id(command->value)) open_message_attachments(message, std::nullopt);
    } else if (key == "cvt_expand_thread") {
        expand_thread(false);
    } else if (key == "cvt_multi_select_archive" || key == "cvt_multi_select_trash") {
        auto folder = settings_.selected_folder ? settings_.selected_folder() : nullptr;
        // Built here and not by make_action_info, because it acts on all threads selected in the
        // list, while make_action_info knows only the shown one.
        auto info = std::make_shared<CVTRunActionInfo>(folder);
        info->action_type = key == "cvt_multi_select_archive" ? cvt_action_type::archive : cvt_action_type::trash;
        info->threads = settings_.selected_threads ? settings_.selected_threads() : Threads{};
        if (settings_.run_action_info) settings_.run_action_info(info);
    } else if (key == "mac_doc_ready") {
        // Only the page the current load put in the view ends it: the ready report of the page before (the
        // page of no selection, still loading when the list selected its first row) would end the selected
        // thread's load before its page was ever loaded, leaving the page before on screen.
        auto page = body.contains("page") && body["page"].is_string() ? body["page"].get<std::string>() : "";
        if (page.empty() || page != loading_page_uri_) return;
        // Another value than "ready" still ends the load, but reports no body and starts no watch.
        bool has_body = body["mac_doc_ready"] == "ready";
        if (current_load_) current_load_->page_ready(has_body);
        if (has_body && last_thread) watch_shown_thread();
    } else if (key == "cvt_menu" || key == "cvt_address_menu") {
        // A coordinate that is missing or not a number counts as 0.
        auto at = [&](const char* name) { return body.contains(name) && body[name].is_number() ? body[name].get<double>() : 0.0; };
        if (key == "cvt_menu") show_message_menu(command->value, at("x"), at("y"));
        else show_address_menu(command->value, at("x"), at("y"));
    } else if (key == "cvt_load_icon") {
        if (auto message = message_with_page_id(command->value)) load_message_icon_for(message, true);
    } else if (key != "cvt_tweet") {
        // Menus and avatars of the page come with their own parts of the reader.
        log_info("reader page command not available yet: " + std::string(key));
    }
}

// Describes an action on the given messages or, when there are none, on the shown thread. Null
// when there is no thread, account or selected folder, or when the thread's account has no folder
// to match the selected one; callers then do nothing.
std::shared_ptr<CVTRunActionInfo> CVTDetailFullWebViewController::make_action_info(
    cvt_action_type action_type, std::vector<std::shared_ptr<CVTMessage>> messages) const {
    auto account = last_thread ? last_thread->account() : nullptr;
    if (!last_thread || !last_threads || !account) return nullptr;
    auto selected = settings_.selected_folder ? settings_.selected_folder() : nullptr;
    if (!selected) return nullptr;
    auto folder = selected;
    auto selected_account = selected->account();
    // A folder of the account of type "all" does not belong to the thread's own account. The first
    // folder of the same type there takes its place: a thread opened from the joint inbox is acted
    // on in its own account's inbox.
    if (selected_account && selected_account->accountType() == raw_value(account_type::all)) {
        folder = nullptr;
        for (auto& candidate : account->folders())
            if (candidate->folderType() == selected->folderType()) {
                folder = candidate;
                break;
            }
        if (!folder) return nullptr;
    }
    auto info = std::make_shared<CVTRunActionInfo>(folder);
    info->action_type = action_type;
    if (!messages.empty()) {
        info->messages = std::move(messages);
    } else {
        info->threads = Threads{last_thread};
    }
    info->block = [](std::optional<CVTError> error) {
        if (error) log_error("js_prepare_action " + error->text());
    };
    return info;
}

void CVTDetailFullWebViewController::run_page_action(cvt_action_type action_type,
                                                     std::vector<std::shared_ptr<CVTMessage>> messages) {
    auto info = make_action_info(action_type, std::move(messages));
    if (info && settings_.run_action_info) settings_.run_action_info(info);
}

void CVTDetailFullWebViewController::decide_link(const std::string& uri) {
    // Web and mail addresses open outside; attachment links are the attachments' part; anything else
    // (data:, javascript:, file:) goes nowhere.
    auto scheme = uri.substr(0, uri.find(':'));
    // Schemes are compared in lower case, so "HTTPS:" opens too. tolower needs an unsigned char
    // value, hence the parameter's type. A link without a colon is taken whole as its scheme.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (scheme == "http" || scheme == "https") {
        if (settings_.open_url) settings_.open_url(uri);
    } else if (scheme == "mailto") {
        // The mail handler gets addresses, subject and body only: never a file to attach or a header of the
        // link's choosing.
        if (auto link = outside_mailto(uri); link && settings_.open_url) settings_.open_url(*link);
    } else if (scheme == "vantorattachment") {
        // The link names the attachment by its zguid in Base64; only the shown thread's attachments open.
        constexpr std::string_view prefix = "vantorattachment://";
        // The length is limited before anything is decoded. The prefix is compared with its case,
        // unlike the scheme above.
        if (uri.size() > 4096 || !uri.starts_with(prefix)) return log_error("bad attachment link");
        auto encoded = uri.substr(prefix.size());
        gsize length = 0;
        guchar* bytes = g_base64_decode(encoded.c_str(), &length);
        // The decoded bytes carry their own length and are not read as a terminated string; they
        // are copied here so the GLib buffer can be freed at once.
        std::string zguid(reinterpret_cast<const char*>(bytes), length);
        g_free(bytes);
        open_attachment(zguid);
    }
}

// Builds the script at once, so a bad name or argument throws to the caller, but evaluates it
// later from the main queue in whichever view is then on screen. The completion, if given, gets
// either a value or an error text, never both.
void CVTDetailFullWebViewController::js_execute(const std::string& name, const std::optional<nlohmann::json>& argument,
                                                ScriptCompletion completion) {
    auto script = js_call_script(name, argument);  // throws before anything is evaluated
    std::weak_ptr<CVTDetailFullWebViewController> weak = weak_from_this();
    main_queue::async([weak, script, completion = std::move(completion)] {
        auto self = weak.lock();
        // Whoever waits on the answer hears that there is no page to ask.
        if (!self || !self->web_view_) {
            if (completion) completion(std::nullopt, "no web view");
            return;
        }
        self->web_view_->evaluate(script, [completion](std::expected<nlohmann::json, std::string> result) {
            if (!completion) return;
            if (result) return completion(std::move(*result), std::nullopt);
            completion(std::nullopt, result.error());
        });
    });
}

// Asks for the sender's picture and, when one comes, copies it where the page can read it and
// tells the page its path. Without a picture the page is left as it is.
void CVTDetailFullWebViewController::load_message_icon_for(const std::shared_ptr<CVTMessage>& message, bool fetch) {
    if (!settings_.load_sender_icon || !message || !message->zguid()) return;
    std::weak_ptr<CVTDetailFullWebViewController> weak = weak_from_this();
    const std::string page_id = page_form(*message->zguid());
    settings_.load_sender_icon(message, fetch, [weak, page_id](std::optional<std::filesystem::path> picture) {
        auto self = weak.lock();
        if (!self || !picture || self->settings_.render_folder.empty()) return;
        // The page reads files of the render folder only: a copy of the avatar goes to its "Icons" folder.
        // A picture stored again in the session (a new download, Reset Icons) is a new file: the copy's name
        // carries its time of writing, so the page shows neither the old copy nor WebKit's cached image of it.
        namespace fs = std::filesystem;
        const fs::path folder = self->settings_.render_folder / "Icons";
        // One error code runs through the file steps: each later step is tried only while it is
        // clear, and a failure is logged once at the end.
        std::error_code ec;
        fs::create_directories(folder, ec);
        fs::file_time_type written{};
        if (!ec) written = fs::last_write_time(*picture, ec);
        // A picture "a.png" written at tick 123 becomes "a-123.png". The same name means the same
        // writing time, so skip_existing below leaves a copy already there untouched.
        const fs::path copy = folder / (picture->stem().string() + "-" +
                                        std::to_string(written.time_since_epoch().count()) +
                                        picture->extension().string());
        if (!ec) fs::copy_file(*picture, copy, fs::copy_options::skip_existing, ec);
        if (ec) return log_error("cannot manage_icon " + ec.message());
        // The path is relative to the page, which must therefore lie one folder below the render
        // folder.
        self->call_page_function("cvt_set_icon", nlohmann::json{{"icon_path", "../Icons/" + copy.filename().string()},
                                                                {"message_zguid", page_id}});
    });
}

// Loads the icons of the shown messages from one sender again, or from all senders when no address
// is given. Messages without a sender are passed over.
void CVTDetailFullWebViewController::refresh_sender_icons(const std::optional<std::string>& mail) {
    if (!last_thread) return;
    for (auto& message : thread_messages()) {
        auto from = message->from();
        // This answers a finished download, so it passes false for fetch, where the page's own
        // request passes true.
        if (from && (!mail || from->mail() == *mail)) load_message_icon_for(message, false);
    }
}

// Calls a page function when nobody waits for the answer. Both kinds of failure end in the log:
// the exception for a script that cannot be built and the error the page gives back.
void CVTDetailFullWebViewController::call_page_function(const std::string& name,
                                                        const std::optional<nlohmann::json>& argument) {
    if (!web_view_) return;
    try {
        js_execute(name, argument, [name](std::optional<nlohmann::json>, std::optional<std::string> error) {
            if (error) log_error("js_execute failed " + name + " " + *error);
        });
    } catch (const std::exception& error) {
        log_error(std::string("cannot js_execute ") + error.what());
    }
}

// Evaluates the script as it stands and without the detour over the main queue that js_execute
// takes. On failure the error is logged and the completion is not called.
void CVTDetailFullWebViewController::evaluate_direct(const std::string& script,
                                                     std::function<void(const nlohmann::json&)> completion) {
    if (!web_view_) return;
    web_view_->evaluate(script, [script, completion](std::expected<nlohmann::json, std::string> result) {
        if (!result) return log_error("js_execute_simple failed " + script + " " + result.error());
        if (completion) completion(*result);
    });
}

// Sends the hidden middle of a long thread to the page in place, without rendering the page again.
// It needs last_render, so it does nothing before a first page was handed to the view.
void CVTDetailFullWebViewController::expand_thread(bool hide_expander) {
    // The page has its hidden messages already: they are never injected twice.
    if (!last_thread || !last_render || is_expanded) return;
    auto messages = folder_messages();
    // Up to three messages are all on the page already, so there is nothing to bring in.
    if (messages.size() <= 3) return;
    // From here select_thread_message steps through all messages and not only the first and the
    // last two.
    is_expanded = true;
    if (hide_expander) evaluate_direct("cvt_hide_thread_expander()");
    std::vector<std::string> chunks;
    try {
        chunks = expand_chunks(messages, last_render->parent_path(), remote_images_setting());
    } catch (const std::exception& error) {
        return log_error(std::string("js_expand_thread ") + error.what());
    }
    std::vector<CVTBaseOperation::Ptr> operations;
    for (auto& chunk : chunks) {
        auto op = make_op<CVTJsExecuteOperation>();
        op->web_view = weak_from_this();
        op->method = "cvt_inject_expand_thread";
        op->parameter = nlohmann::json{{"html", std::move(chunk)}, {"wait", int(k_expand_chunk_wait.count())}};
        op->wait = k_expand_chunk_wait;
        operations.push_back(op);
    }
    // Chained so the chunks go in oldest first: 25 messages give three operations, each with its
    // 300 ms. They sit in render_queue, so the next render_threads cancels those still waiting and
    // they do not reach another thread's page.
    CVTBaseOperation::chain(render_queue, operations);
}

// Moves the page's selection by offset among the visible messages. In a collapsed thread of five,
// +1 from the first message leads to position 3. selected_messagex does not change here; it
// changes when the page sends cvt_select_message.
void CVTDetailFullWebViewController::select_thread_message(int offset) {
    if (!selected_messagex || !last_thread) return;
    auto messages = folder_messages();
    // Compares pointers, so the selected message must be the same object the folder's list holds.
    auto at = std::find(messages.begin(), messages.end(), selected_messagex);
    if (at == messages.end()) return;
    auto next = thread_message_at_offset(messages.size(), is_expanded, std::size_t(at - messages.begin()), offset);
    if (!next) return;
    evaluate_direct("cvt_select_message('" + page_form(messages[*next]->zguid().value_or("")) + "')");
}

// Does nothing until the page has reported a selected message.
void CVTDetailFullWebViewController::toggle_quote() {
    if (!selected_messagex || !selected_messagex->zguid()) return;
    evaluate_direct("cvt_show_quote('" + page_form(*selected_messagex->zguid()) + "')");
}

void CVTDetailFullWebViewController::toggle_single_thread_message() {
    if (!selected_messagex || !selected_messagex->zguid() || !last_thread) return;
    auto messages = folder_messages();
    // The newest message gets false as the second argument and the others true, so the page can
    // treat the last block differently.
    bool last = !messages.empty() && messages.back() == selected_messagex;
    evaluate_direct("cvt_toggle_header('" + page_form(*selected_messagex->zguid()) + "'," + (last ? "false" : "true") +
                    ")");
}

// The completion is called only when the page answers with a boolean; without a view, or after a
// script error, the caller hears nothing.
void CVTDetailFullWebViewController::spacebar(std::function<void(bool)> completion) {
    evaluate_direct("cvt_spacebar()", [completion](const nlohmann::json& answer) {
        if (answer.is_boolean() && completion) completion(answer.get<bool>());
    });
}

}  // namespace vantor
