/*
 * Carries out the actions that the action manager hands to the user interface. install points the
 * manager's callback at the shared object, and perform_action picks the work by action type,
 * passing much of it straight to the list, reader or search delegate. Finding a message, adding a
 * contact and printing go to interface_queue as operations, with their outcome handled in a
 * complete_block. Delegates, hooks and operation factories may be unset, so they are checked
 * before use. The folder popover outlives the call that opens it, and close_folder_menu has to
 * take it down before its parent list goes.
 */
#include "CVTInterface.h"

#include <gtkmm.h>

#include <algorithm>
#include <system_error>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Manager/CVTActionManager.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "MainWindow/Menus/MenuPlacement.h"
#include "Core/ui/CVTErrorUtility.h"
#include "MainWindow/CVTMainWindowHooks.h"
#include "MainWindow/CVTShowSelectMessageOperation.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "Sync/Cycle/CVTAppCycleManager.h"
#include "ViewKit/Table/LUMTableView.h"
#include "Platform/AppKit/Alert.h"
#include "Platform/AppKit/ContactsProgram.h"
#include "Platform/AppKit/WorkspaceReveal.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

// Gives null for an absent list, an empty one or a null first element, so one check covers all
// three.
template <class T>
std::shared_ptr<T> first_of(const std::optional<std::vector<std::shared_ptr<T>>>& list) {
    return list && !list->empty() ? list->front() : nullptr;
}

// An absent value is written as nil without quotes, which keeps it apart from an empty string,
// written as a pair of quotes.
std::string optional_text(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "nil"; }

// The up-arrow's direction code of the table (down is 1).
constexpr int key_direction_up = 2;

}  // namespace

CVTInterface& CVTInterface::shared() { return shared_object<CVTInterface>(); }

// The callback holds no pointer to an instance; it looks up the shared object on each call.
void CVTInterface::install(CVTActionManager& manager) {
    manager.perform_interface_action = [](std::shared_ptr<CVTRunActionInfo> info) { shared().perform_action(info); };
}

void CVTInterface::perform_action(const std::shared_ptr<CVTRunActionInfo>& info) {
    if (!info) return;
    auto manager = CVTAccountManager::shared();
    auto first_address = first_of(info->addresses);
    switch (info->action_type) {
        case cvt_action_type::refresh_inbox_action: {
            auto& cycle = CVTAppCycleManager::shared();
            // While the app cycle is inactive the request is dropped, not kept for later.
            if (!cycle.cycle_active.load()) return;
            std::shared_ptr<CVTFolderShadow> folder;
            // With no folder selected the pointer stays null, and the refresh is asked for without
            // a folder.
            if (manager->my_selected_folder) folder = std::make_shared<CVTFolderShadow>(*manager->my_selected_folder);
            cycle.run_refresh(CVTMultipleRefreshInfo::init(folder, std::nullopt, nullptr, nullptr, false, false));
            return;
        }
        case cvt_action_type::prev_message: return select_previous_message();
        case cvt_action_type::next_message:
            if (message_delegate) message_delegate->select_next_message();
            return;
        case cvt_action_type::show_select_message: {
            // The operation prefers zguid_message and turns to the Gmail id and mail only when
            // that is absent or empty, so all three are passed on unchecked. They have to be set
            // before queueing, since run reads them.
            auto show = make_op<CVTShowSelectMessageOperation>();
            show->zguid_message = info->zguid_message;
            show->gmail_message_id = info->gmail_message_id;
            show->gmail_message_mail = info->gmail_message_mail;
            interface_queue.add_operation(show);
            return;
        }
        case cvt_action_type::expand_thread:
            if (body_delegate) body_delegate->expand_thread(true);
            return;
        case cvt_action_type::toggle_quote:
            if (body_delegate) body_delegate->toggle_quote();
            return;
        case cvt_action_type::toggle_single_thread_message:
            if (body_delegate) body_delegate->toggle_single_thread_message();
            return;
        case cvt_action_type::prev_thread_message:
            if (body_delegate) body_delegate->select_thread_message(-1);
            return;
        case cvt_action_type::next_thread_message:
            if (body_delegate) body_delegate->select_thread_message(1);
            return;
        case cvt_action_type::save_all_attachments:
            if (body_delegate) {
                if (auto thread = body_delegate->last_thread()) body_delegate->save_all_attachments(thread, std::nullopt);
            }
            return;
        case cvt_action_type::fetch_icon: return fetch_icon();
        case cvt_action_type::show_thread_render:
            if (body_delegate) {
                if (auto* web_view = body_delegate->my_web_view_current()) web_view->wk_show_render();
            }
            return;
        case cvt_action_type::show_render_folder:
            if (body_delegate) body_delegate->show_render_folder();
            return;
        case cvt_action_type::show_message_render_content: {
            auto message = first_of(info->messages);
            std::string zguid = message ? message->zguid().value_or("") : "";
            if (body_delegate) {
                if (auto* web_view = body_delegate->my_web_view_current()) web_view->wk_show_message_content(zguid);
            }
            return;
        }
        case cvt_action_type::show_message_folder: return show_message_folder(info);
        case cvt_action_type::go_to_folder: manager->select_folder(info->folder_jolly, false); return;
        case cvt_action_type::show_go_to_folder:
        case cvt_action_type::show_label_folder_menu:
        case cvt_action_type::show_move_folder_menu: return show_folder_menu(info->action_type);
        case cvt_action_type::activate_search:
            if (search_interface_delegate) search_interface_delegate->activate_search();
            return;
        case cvt_action_type::spacebar:
            if (body_delegate) {
                // The reader gets the key first, and the list moves on to the next message only
                // when the reader reports at_end. The delegate is captured by value, so a later
                // change of message_delegate does not affect this callback.
                body_delegate->spacebar([list = message_delegate](bool at_end) {
                    if (at_end && list) list->select_next_message();
                });
            }
            return;
        case cvt_action_type::copy_address: {
            auto display = Gdk::Display::get_default();
            if (display) display->get_clipboard()->set_text(first_address ? first_address->mail().value_or("") : "");
            return;
        }
        case cvt_action_type::add_to_address_book: {
            if (!make_add_to_address_book_operation || !first_address || !first_address->mail()) {
                log_warn("add_to_address_book not available");
                return;
            }
            auto mail = *first_address->mail();
            auto name = first_address->fullName().value_or("");
            auto add = make_add_to_address_book_operation(mail, name);
            // Set before the operation is queued, or a quick run could finish without it. The
            // error, mail and name are copied, so the main-queue step needs nothing from the
            // operation; the alerts are GTK work and belong on the main thread.
            add->complete_block = [this, mail, name](const CVTBaseOperation::Ptr& op) {
                auto error = op->error();
                main_queue::async([this, error, mail, name] {
                    if (error) return CVTErrorUtility::show_error(*error, list_window());
                    log_info("added a person to the address book");
                    show_added_contact(mail, name);
                });
            };
            interface_queue.add_operation(add);
            return;
        }
        case cvt_action_type::search_address:
            if (search_interface_delegate) {
                search_interface_delegate->search_for_text("from: " + (first_address ? first_address->mail().value_or("") : ""));
            }
            return;
        case cvt_action_type::print: return print(info);
        case cvt_action_type::thread_info: return thread_info(info);
        default: log_verbose("interface action not mapped " + std::string(case_name(info->action_type)));
    }
}

// A popover attached with set_parent must be unparented before it is let go, and the list's
// unrealize handler captures this, so both ties are undone here.
CVTInterface::~CVTInterface() { close_folder_menu(); }

// Null when there is no list delegate, no list widget, or the list is not inside a window; callers
// then show their alerts without a parent.
Gtk::Window* CVTInterface::list_window() const {
    auto* list = message_delegate ? message_delegate->message_list_widget() : nullptr;
    return list ? dynamic_cast<Gtk::Window*>(list->get_root()) : nullptr;
}

void CVTInterface::show_added_contact(const std::string& mail, const std::string& name) {
    // The desktop's contacts program shows the person it now holds; without one, the user is told in words.
    if (show_in_contacts_program(mail)) return;
    auto who = name.empty() ? mail : name + " <" + mail + ">";
    show_alert(_("Added to Contacts"), format_text("%s is now in your contacts.", who), {_("OK")}, list_window(), nullptr);
}

Gtk::Widget* CVTInterface::folder_popup() const { return folder_popup_.get(); }

// Can be called with no menu open. The signal is disconnected first so that taking the menu down
// cannot lead back here, and the popover is unparented before the pointer that owns it is reset.
void CVTInterface::close_folder_menu() {
    parent_unrealize_.disconnect();
    if (folder_popup_ && folder_popup_->get_parent()) folder_popup_->unparent();
    folder_popup_.reset();
}

void CVTInterface::show_folder_menu(cvt_action_type type) {
    auto* list = message_delegate ? message_delegate->message_list_widget() : nullptr;
    // The previous menu goes even when no new one follows, for example when the list is not in a
    // window.
    close_folder_menu();
    if (!list || !list->get_root()) return;
    CVTMenuFolderInfo info;
    info.threads = CVTAccountManager::shared()->my_selected_threads;
    // show_label_folder_menu pairs only_labels with modify_label; the other two use the full menu,
    // with go_to_folder or move_to. move_to is the fallback, so a further menu type would need its
    // own branch.
    info.folder_menu_typex = type == cvt_action_type::show_label_folder_menu ? folder_menu_type::only_labels : folder_menu_type::full;
    info.action = type == cvt_action_type::show_go_to_folder        ? cvt_action_type::go_to_folder
                  : type == cvt_action_type::show_label_folder_menu ? cvt_action_type::modify_label
                                                                    : cvt_action_type::move_to;
    auto model = folder_menus.make_menu(info, "popup");
    // An empty selection has no folders to offer.
    if (model->get_n_items() == 0) return;
    // A popover resolves its actions through its parent widget, so the group is put on the list.
    list->insert_action_group("fm", folder_menus.actions);
    auto popup = std::make_unique<Gtk::PopoverMenu>(model);
    popup->set_has_arrow(false);
    popup->set_parent(*list);
    // Over the list at the selected row (else at the list's top): it drops below the row, or rises above it
    // where the window has no room below.
    auto area = message_delegate->selected_row_area();
    auto [x, y, width, height] = area.value_or(std::array<int, 4>{0, 0, list->get_width(), 1});
    // The anchor is a strip 1 wide, at most 40 in from the row's left edge: a row at x 0 and 300
    // wide gives 40, one 30 wide gives 30. Keeping the row's height lets the menu drop from the
    // row's bottom edge.
    place_inside_window(*popup, *list, Gdk::Rectangle(x + std::min(width, 40), y, 1, height));
    // The list may go before the next menu: the menu leaves with it.
    parent_unrealize_ = list->signal_unrealize().connect([this] { close_folder_menu(); });
    popup->popup();
    folder_popup_ = std::move(popup);
}

// Takes the reader's selected message, else the first one its last thread has for the selected
// folder; with neither, nothing is loaded.
void CVTInterface::fetch_icon() {
    if (!body_delegate) return;
    auto message = body_delegate->selected_messagex();
    if (!message) {
        auto thread = body_delegate->last_thread();
        auto shown = thread ? CVTThreadUtility::messages_for_folder(*thread, CVTAccountManager::shared()->my_selected_folder)
                            : CVTThreadUtility::Messages{};
        if (!shown.empty()) message = shown.front();
    }
    if (!message) return;
    auto& load = CVTMainWindowHooks::shared().load_message_icon;
    if (!load) return log_verbose("fetch_icon not available: no avatar source");
    // The empty callback discards the image: the call is made for the loading itself.
    load(message, false, true, [](std::shared_ptr<layers::Image>, bool) {});
}

void CVTInterface::select_previous_message() {
    auto* table = message_delegate ? message_delegate->message_table_view() : nullptr;
    if (!table) return;
    int last = table->lastx_selected_row;
    // Row 3 goes to 2, while rows 1 and 0 and any negative value go to 0, so the target is never
    // negative.
    int target = last >= 2 ? last - 1 : 0;
    table->select_row(target, nullptr, key_direction_up);
    auto visible = table->visible_rows(0);
    // A step within the visible rows leaves the scroll position to the table; scrolling is asked
    // for only when the target is out of view.
    if (std::find(visible.begin(), visible.end(), target) == visible.end()) table->scroll_to_row(target, false, true);
}

void CVTInterface::print(const std::shared_ptr<CVTRunActionInfo>& info) {
    // The command's thread, its message, the selected thread, then the reader's message.
    auto thread = first_of(info->threads);
    // At most one of thread and message ends up set: the command's thread outranks its message,
    // and the later sources are tried only while both are null.
    auto message = thread ? nullptr : first_of(info->messages);
    auto manager = CVTAccountManager::shared();
    if (!thread && !message && manager && !manager->my_selected_threads.empty())
        thread = manager->my_selected_threads.front();
    if (!thread && !message && body_delegate) message = body_delegate->selected_messagex();
    if (!thread && !message) return;
    if (!make_print_operation) {
        log_warn("print not available: no print view");
        return;
    }
    auto op = make_print_operation(thread, message, manager ? manager->my_selected_folder : nullptr);
    op->complete_block = [](const CVTBaseOperation::Ptr& finished) {
        if (auto error = finished->error()) CVTErrorUtility::show_error(*error);
    };
    interface_queue.add_operation(op);
}

void CVTInterface::show_message_folder(const std::shared_ptr<CVTRunActionInfo>& info) {
    auto message = first_of(info->messages);
    if (!message) return;
    // The file system calls can throw, for instance when the folder goes between the exists check
    // and the iterator; the failure is logged and does not leave the action.
    try {
        std::filesystem::path folder = CVTPathUtility::message_folder(*message, false);
        if (!std::filesystem::exists(folder)) return;
        std::filesystem::directory_iterator entries(folder);
        // An iterator equal to the end means an empty folder, and then the folder itself is shown.
        // Otherwise it is the first entry, in whatever order the file system lists them.
        auto shown = entries != std::filesystem::directory_iterator() ? entries->path() : folder;
        (reveal_in_file_manager ? reveal_in_file_manager : reveal_in_desktop_file_manager)(shown);
    } catch (const std::exception& error) {
        log_error(std::string("show_message_folder ") + error.what());
    }
}

void CVTInterface::thread_info(const std::shared_ptr<CVTRunActionInfo>& info) {
    if (!info->threads) return;
    for (const auto& thread : *info->threads) {
        if (!thread) continue;
        log_info("----- thread_info -----");
        std::string names;
        for (const auto& folder : thread->folders()) {
            // Folders without a name are skipped, and the comma goes in only once a name is there:
            // Inbox and Work give "Inbox", "Work".
            if (auto name = folder->name()) names += (names.empty() ? "" : ", ") + ("\"" + *name + "\"");
        }
        log_info("thread_info folders [" + names + "]");
        log_info("CVTMessage");
        for (const auto& message : CVTThreadUtility::thread_messages(*thread)) {
            log_info("msg " + CVTMessageUtility::local_draft_description(*message));
        }
        log_info("CVTThreadSort");
        for (const auto& sort : thread->sort_threads()) {
            auto message = sort->message();
            auto folder = sort->folder();
            // The message by its zguid: subjects stay out of the log.
            log_info("sortt " + optional_text(message ? message->zguid() : std::nullopt) + " " +
                     optional_text(folder ? folder->name() : std::nullopt));
        }
    }
}

}  // namespace vantor
