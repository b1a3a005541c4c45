/*
 * Shows the threads of the selected folder or search as a table and keeps it in step with the
 * account manager's selection. A store monitor, fetched for the folder and search, feeds the base
 * table controller; reload_table handles a new list, and the updater methods handle changes to the
 * current one. Selection runs both ways: rows the user picks are published to the account manager,
 * and threads chosen elsewhere are looked up and selected here, with a comparison by store id
 * ending the round trip. Swipes, menus and pulls become actions or refreshes, and list_status
 * places the banners around the rows. setup_table must run before post_load_interface, which
 * registers the objects made there.
 */
#include "CVTMessageViewController.h"

#include <algorithm>
#include <cmath>
#include <glibmm/main.h>

#include <set>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Manager/CVTActionManager.h"
#include "Actions/Utility/CVTActionUtility.h"
#include "Core/Singletons/Log.h"
#include "LUMMessageTableRowActionView.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "MainWindow/Lists/CVTLUMRecordRow.h"
#include "Platform/Layers/Transaction.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Queries/CVTThreadSortQueryUtility.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/Cycle/CVTAppCycleManager.h"
#include "ViewKit/CVTColorManager.h"
#include "Store/Model/CVTThread.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

// Reads the selected account and folder at the moment of the call, so it has to be called after
// the selection has changed. Without a search the index stays empty and the clauses come from the
// account and folder.
os::FetchRequest selected_thread_sorts(const std::shared_ptr<const CVTSearchInfo>& search) {
    auto manager = CVTAccountManager::shared();
    std::optional<std::int64_t> search_index;
    if (search) search_index = search->search_index;
    return CVTThreadSortQueryUtility::thread_sorts_clauses(manager->my_selected_account, manager->my_selected_folder,
                                                           search_index);
}

bool is_inbox_folder(const std::shared_ptr<CVTFolder>& folder) {
    return folder && folder->folderType() == raw_value(folder_type::inbox);
}

using Threads = std::vector<std::shared_ptr<CVTThread>>;

// By store id: a commit hands the main context new copies of the threads it changed.
bool same_threads(const Threads& a, const Threads& b) {
    // Order and length count too: the same threads in another order differ, two empty lists are
    // equal, and a null entry equals nothing, not even another null.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](auto& x, auto& y) { return x && y && x->object_id() == y->object_id(); });
}

// How long a selected thread stays unread: "pref_mark_as_read" 1, 2 and 3 wait, 4 never marks, anything else
// (0, a missing or non-integer value) marks at once.
std::optional<std::chrono::milliseconds> mark_read_delay() {
    using namespace std::chrono_literals;
    auto value = CVTPreferenceData::shared().get_value("pref_mark_as_read");
    // get_if gives null when the stored value is of another type, which the switch below treats
    // like 0.
    const long long* choice = value ? std::get_if<long long>(&*value) : nullptr;
    switch (choice ? *choice : 0) {
    case 1: return 500ms;
    case 2: return 1000ms;
    case 3: return 3000ms;
    case 4: return std::nullopt;
    default: return 0ms;
    }
}

void run_on_threads(cvt_action_type type, const Threads& threads) {
    CVTActionArguments arguments;
    arguments.threads = threads;
    CVTActionManager::shared().run_action(type, std::move(arguments));
}

// The read mark an open gives is no step the user would undo.
void mark_read(const Threads& threads) {
    // Skips the action when nothing is unread, so reopening a read thread does not queue work.
    if (threads.empty() || !CVTThreadUtility::threads_any_unread(threads)) return;
    CVTActionArguments arguments;
    arguments.threads = threads;
    arguments.undoable = false;
    CVTActionManager::shared().run_action(cvt_action_type::mark_as_read, std::move(arguments));
}

std::optional<CVTLUMTableSwipeActionInfo> swipe_action_info(const UIInfoPtr& info) {
    // No value means that the side offers no swipe.
    if (!info || info->action_type == cvt_action_type::none) return std::nullopt;
    // A color that cannot be parsed falls back to a light gray. The code stored last is the
    // action's raw name; animation_for_deleted_row compares it with the names of pending actions.
    auto color = CVTColor::from_hex_string(info->swipe_color.hex(), info->swipe_color.alpha);
    return CVTLUMTableSwipeActionInfo{info->name, color ? color->layer_color() : layers::Color::white(0.75),
                                      std::string(raw_value(info->action_type))};
}

CVTLUMTableSwipeActions swipe_pair(const Threads& threads) {
    if (threads.empty()) return {};
    auto [toward_left, toward_right] = CVTActionUtility::swipe_ui_infos(threads);
    return {swipe_action_info(toward_left), swipe_action_info(toward_right)};
}

}  // namespace

// Made on first use and transparent until update_background finds the list empty.
const std::shared_ptr<LUMView>& CVTMessageViewController::get_message_sfondo_view() {
    if (!message_sfondo_view_) {
        message_sfondo_view_ = lum_make<LUMView>();
        message_sfondo_view_->set_name("message_sfondo_view");
        message_sfondo_view_->set_opacity(0);
        message_sfondo_view_->set_autoresizing_mask(layers::autoresize_width_sizable | layers::autoresize_height_sizable);
        auto& label = sfondo_label_;
        label = lum_make<LUMLabelView>();
        label->set_name("sfondo_label");
        label->text_layer->set_string(_("No Messages"));
        label->text_layer->set_font_size(21);
        label->text_layer->set_alignment_mode(layers::TextAlignment::center);
        label->custom_color = true;
        label->text_layer->set_foreground_color(CVTColorManager::shared().subjectUnselected.layer_color());
        label->set_autoresizing_mask(layers::autoresize_width_sizable | layers::autoresize_min_y_margin |
                                     layers::autoresize_max_y_margin);
        message_sfondo_view_->add_sub_view(label);
    }
    return message_sfondo_view_;
}

const std::shared_ptr<LUMView>& CVTMessageViewController::get_pull_to_refresh_view() {
    if (!pull_to_refresh_view_) {
        layers::ScopedTransaction quiet(true);
        auto& colors = CVTColorManager::shared();
        pull_to_refresh_view_ = lum_make<LUMView>();
        pull_to_refresh_view_->set_name("pull_to_refresh_view");
        pull_to_refresh_view_->set_frame({0, 0, 320, 60});
        pull_to_refresh_view_->set_autoresizing_mask(layers::autoresize_width_sizable);
        // Taller than the view: however far the list is pulled, the band fills the gap above the rows.
        auto band = lum_make<LUMView>();
        band->set_name("pull_band");
        // The band runs from y -340 to 60, so it ends with the view and reaches 340 points beyond
        // its start. The label below takes y 25 to 55, leaving 5 points to the view's end.
        band->set_frame({0, 60 - 400, 320, 400});
        band->set_background_color(layers::Color::rgb(2.0 / 3, 2.0 / 3, 2.0 / 3));
        band->set_opacity(0.1);
        band->set_autoresizing_mask(layers::autoresize_width_sizable);
        pull_to_refresh_view_->add_sub_view(band);
        auto label = lum_make<LUMLabelView>();
        label->set_name("pull");
        label->text_layer->set_string(_("Refresh"));
        label->text_layer->set_font_size(15);
        label->text_layer->set_alignment_mode(layers::TextAlignment::center);
        label->custom_color = true;
        label->text_layer->set_foreground_color(colors.subjectUnselected.layer_color());
        label->set_frame({60, 60 - 5 - 30, 200, 30});
        label->set_autoresizing_mask(layers::autoresize_min_x_margin | layers::autoresize_max_x_margin);
        pull_to_refresh_view_->add_sub_view(label);
    }
    return pull_to_refresh_view_;
}

// Order decides what lies on top: the empty-list background joins the host before the base class
// sets up the table, and the status views come after both.
void CVTMessageViewController::setup_table() {
    auto& background = get_message_sfondo_view();
    {
        layers::ScopedTransaction quiet(true);
        auto bounds = my_host_layer->bounds();
        background->set_frame(bounds);
        sfondo_label_->set_frame({0, bounds.size.height / 2 - 15, bounds.size.width, 30});
    }
    my_host_layer->add_sub_view(background);
    CVTLUMTableViewController::setup_table();
    my_host_layer->set_name("message_host_view");
    auto& table = get_table_view();
    table->set_name("message_table_view");
    table->row_height = 100;
    table->allow_multiple_selection = true;
    table->use_cells = true;
    table->use_horizontal_swipe = true;
    table->scroll_view->trackpad_swipe_enabled = true;
    // The status views slide over the list's edges, above the table.
    // The bars at the top push the rows down: they cover none of them.
    std::weak_ptr<LUMTableView> shown_table = table;
    std::weak_ptr<LUMView> shown_host = my_host_layer;
    // The values follow the order of Setup's fields: host, shown folder, reachability, delay,
    // retry, top bars' height, sign-in. The empty ones get the defaults of CVTMessageListStatus,
    // so a field added in the middle of Setup shifts the rest.
    list_status = CVTMessageListStatus::create({my_host_layer.get(), [this] { return last_folder; },
                                                [] { return CVTReachability::shared().can_reach_host(); }, {}, {},
                                                [shown_table, shown_host](double top) {
                                                    auto rows = shown_table.lock();
                                                    auto host = shown_host.lock();
                                                    if (!rows || !host) return;
                                                    auto bounds = host->bounds();
                                                    layers::ScopedTransaction quiet(true);
                                                    // Moves the table down and shortens it by the same
                                                    // amount: in a host 600 high with both bars shown,
                                                    // 74 points, the rows start at 74 and are 526 high.
                                                    // The height stops at 0 when the bars need more than
                                                    // the host has.
                                                    rows->set_frame({0, top, bounds.size.width,
                                                                     std::max(0.0, bounds.size.height - top)});
                                                },
                                                {}});
}

CVTMessageViewController::~CVTMessageViewController() {
    // The observers are registered in post_load_interface with a center that outlives the list.
    for (auto token : preference_tokens_) NotificationCenter::default_center().remove_observer(token);
}

void CVTMessageViewController::post_load_interface() {
    CVTLUMTableViewController::post_load_interface();
    // Needs a shared owner, so this cannot run from a constructor.
    auto self = std::static_pointer_cast<CVTMessageViewController>(shared_from_this());
    if (auto& table = get_table_view()) {
        auto& pull = get_pull_to_refresh_view();
        {
            layers::ScopedTransaction quiet(true);
            // The view was made 320 wide; it takes the table's real width before it is handed
            // over.
            pull->set_frame({0, 0, table->frame().size.width, 60});
        }
        table->scroll_view->set_pull_to_refresh_view(pull);
    }
    CVTAccountManager::shared()->multi_delegate.add(self);
    // The icons switch and a change of the accounts change how rows draw, not which rows there are (the store's
    // batches bring those): the rows are drawn again and the selection, the open thread and the offset stay.
    // The preference store posts from its own queue: the redraw waits for the main queue.
    std::weak_ptr<CVTMessageViewController> weak = self;
    for (const char* name : {CVTPreferenceData::accounts_changed, "pref_show_icons"}) {
        preference_tokens_.push_back(NotificationCenter::default_center().add_observer(
            name,
            [weak](const Notification&) {
                if (auto list = weak.lock()) list->get_table_view()->redraw_rows();
            },
            nullptr, true));
    }
    // From here refresh and network events reach the banners. Registering both in one place keeps
    // the status object silent until the interface is loaded.
    if (list_status) {
        CVTAppCycleManager::shared().cycle_multi_delegate.add(list_status);
        CVTReachability::shared().add_listener(list_status);
    }
    if (auto* widget = hosting_view()) context_menu.install(*widget);
    std::weak_ptr<LUMTableView> table = get_table_view();
    // The roller asks for the visible cells through a weak table pointer and gets an empty set
    // once the table is gone.
    roller = CVTMacTableRoller::create({"ICON_ROLLER", [table] {
                                            auto shown = table.lock();
                                            return shown ? CVTMacTableRoller::message_cells(*shown) : CVTMacTableRoller::Cells{};
                                        }, {}, {}, {}});
}

void CVTMessageViewController::row_clicked(LUMTableView&, int row, const LUMEvent* event) {
    // Rows can be selected without an event, as select_next_message does; that must not open a
    // draft.
    if (!event) return;
    const auto& press = event->ns_event;
    // Exactly two presses of the primary button: a third press in a row counts 3 and does not open
    // the draft again.
    if (press.type != InputEvent::Type::mouse_down || press.button != 1 || press.click_count != 2) return;
    if (!last_folder || last_folder->folderType() != raw_value(folder_type::draft)) return;
    auto sort = thread_sort_at(row);
    if (auto message = sort ? sort->message() : nullptr) CVTActionManager::shared().edit_draft(message);
}

Glib::RefPtr<Gio::MenuModel> CVTMessageViewController::menu_for_row(LUMTableView& table, int row, const LUMEvent&) {
    std::vector<int> rows{row};
    // A press inside the selection acts on the whole selection, one outside it on that row alone.
    // With rows 2, 3 and 4 selected, a press on 3 gives the menu for three threads and a press on
    // 7 the menu for one.
    if (table.selected_rows.contains(row)) rows.assign(table.selected_rows.begin(), table.selected_rows.end());
    Threads threads;
    for (int each : rows) {
        auto sort = thread_sort_at(each);
        // A row without a record gives no menu at all, so the menu does not act on fewer rows than
        // the user sees selected.
        if (!sort) return {};
        if (auto thread = sort->thread()) threads.push_back(thread);
    }
    return context_menu.thread_context_menu(threads);
}

std::shared_ptr<os::ListMonitorBase> CVTMessageViewController::make_monitor() {
    auto store = os::ObjectStore::default_store();
    // Without a store there is no monitor, which is why the other methods test get_monitor()
    // before they refetch.
    if (!store) return nullptr;
    return store->monitor_list<CVTThreadSort>(selected_thread_sorts(last_search_info));
}

// Wraps a store record for the table; a record of another kind gives null.
LUMRowObjectPtr CVTMessageViewController::row_object(const std::shared_ptr<os::ManagedObject>& record) {
    auto sort = std::dynamic_pointer_cast<CVTThreadSort>(record);
    return sort ? std::make_shared<const CVTLUMRecordRow<CVTThreadSort>>(std::move(sort)) : nullptr;
}

std::shared_ptr<CVTThreadSort> CVTMessageViewController::thread_sort_at(int row) {
    auto& table = get_table_view();
    // The row's own view first: while a batch waits to animate, rows are numbered as the user sees them.
    auto view = table->view_for_row(row);
    // A row without a view, such as one scrolled out, is read from the list's own objects.
    return record_of_row<CVTThreadSort>(view ? view->object : row_object_at(row));
}

std::shared_ptr<CVTThreadSort> CVTMessageViewController::neighbour_thread_sort(const LUMCellView& cell, int step) {
    auto view = cell.row_view.lock();
    // A cell may have lost its row view, or the view may have no row number; neither has a
    // neighbour.
    if (!view || view->row < 0) return nullptr;
    int row = view->row + step;
    // The row before the first and the one after the last give null: in a list of 5, step 1 from
    // row 4 asks for row 5 and stops here.
    if (row < 0 || row >= get_table_view()->number_of_rows) return nullptr;
    return thread_sort_at(row);
}

std::shared_ptr<CVTThreadSort> CVTMessageViewController::previous_thread_sort(const LUMCellView& cell) {
    return neighbour_thread_sort(cell, -1);
}

std::shared_ptr<CVTThreadSort> CVTMessageViewController::next_thread_sort(const LUMCellView& cell) {
    return neighbour_thread_sort(cell, 1);
}

void CVTMessageViewController::avatar_pending() {
    // Pictures can be asked for before post_load_interface has made the roller.
    if (roller) roller->wake();
}

// Takes the selected folder as the list's folder and starts over. last_folder is set before the
// base class reloads, since the updater identifier, the background and the banners read it.
void CVTMessageViewController::reload_table() {
    last_message_selected_row = -1;
    last_folder = CVTAccountManager::shared()->my_selected_folder;
    is_inbox = is_inbox_folder(last_folder);
    CVTLUMTableViewController::reload_table();
    update_background();
    if (list_status) {
        // Another folder: the banner of the one before leaves, unless a refresh of this one runs.
        list_status->schedule_sync_banner(false, false);
        list_status->apply_refresh_info();
        list_status->update_empty_bar();
    }
    auto& table = get_table_view();
    // The arrows move the selection from the start, not only after a click has made the table the responder.
    set_my_first_responder(table);
    if (table->number_of_rows == 0) {
        // The reader shows its empty state.
        CVTAccountManager::shared()->notify_selection(account_manager_event::threads, true);
        return;
    }
    table->set_row_selected(0, true, true, true, false);
}

// Joins path and account address, as two accounts can have a folder of the same path. Without a
// folder the result is "_".
std::string CVTMessageViewController::updater_identifier() {
    std::string path, mail;
    if (last_folder) {
        path = last_folder->path().value_or("");
        if (auto account = last_folder->account()) mail = account->mail().value_or("");
    }
    return path + "_" + mail;
}

void CVTMessageViewController::updater_will_change(CVTLUMTableMonitorUpdater&) {
    if (list_status) list_status->refresh_progressed();
    // Noted before the change is applied; afterwards the old row count is gone and
    // updater_did_change could not tell a first sync from new mail.
    had_rows_ = get_table_view()->number_of_rows > 0;
}

void CVTMessageViewController::updater_did_change(CVTLUMTableMonitorUpdater&) {
    // Moved rows are not animated: the visible rows are filled again from the list as it now stands.
    auto& table = get_table_view();
    if (auto store = os::ObjectStore::default_store()) {
        // The rows filled again read many small queries: one snapshot for all of them.
        auto together = store->main_context().read_together();
        table->reload_data(false, true);
    } else {
        table->reload_data(false, true);
    }
    update_background();
    // The last rows gone (an emptied Trash): nothing stays selected, so the reader shows no thread either.
    if (table->number_of_rows == 0) {
        auto manager = CVTAccountManager::shared();
        // Publishes the empty selection just when something was selected, so repeated changes to
        // an empty list send no further events.
        if (!manager->my_selected_threads.empty()) manager->select_threads({}, false);
        return;
    }
    // The first threads of an empty folder (a first sync) get the first row selected, as a reload would,
    // once they are in place.
    if (had_rows_) return;
    std::weak_ptr<LUMTableView> weak = table;
    table->after_batches([weak] {
        auto shown = weak.lock();
        // Looks again once the batches are done: the user may have picked a row, or the rows may
        // have gone.
        if (shown && shown->number_of_rows > 0 && shown->selected_rows.empty()) shown->set_row_selected(0, true, true, true, false);
    });
}

void CVTMessageViewController::update_background() {
    // The old value is kept to post the notification on a change alone; this method runs after
    // each reload and each batch of changes.
    bool was_inbox_vantor = inbox_vantor;
    is_inbox = is_inbox_folder(last_folder);
    auto& background = get_message_sfondo_view();
    bool empty = get_table_view()->number_of_rows == 0;
    if (!empty && background->opacity() > 0) {
        layers::ScopedTransaction quiet(true);
        background->set_opacity(0);
    } else if (empty) {
        background->set_opacity(1);
    }
    // True for an empty inbox outside a search; a search without hits in the inbox is not an empty
    // inbox.
    inbox_vantor = empty && is_inbox && !is_searching;
    // The reader's page follows: the empty-folder page comes and goes with it.
    if (inbox_vantor != was_inbox_vantor) NotificationCenter::default_center().post("inbox_vantor_changed_noty");
}

std::shared_ptr<LUMRowActionView> CVTMessageViewController::make_action_view(LUMTableView&) {
    return lum_make<LUMMessageTableRowActionView>();
}

std::shared_ptr<LUMCellView> CVTMessageViewController::make_cell_view(LUMTableView&) {
    auto cell = lum_make<LUMMessageTableCellView>();
    // The cell asks this controller for its neighbours and pictures, so the delegate is set before
    // the table gets the cell.
    cell->cell_delegatex = std::static_pointer_cast<CVTMessageViewController>(shared_from_this());
    return cell;
}

void CVTMessageViewController::row_selection_changed(LUMTableView& table, int row, bool, bool by_user) {
    // A negative row reports that the selection was cleared. selection_changed ignores an empty
    // selection, so it is published here.
    if (row < 0) {
        auto manager = CVTAccountManager::shared();
        if (!manager->my_selected_threads.empty()) manager->select_threads({}, false);
        return;
    }
    selection_changed(table, by_user);
}

void CVTMessageViewController::rows_selection_changed(LUMTableView& table, const std::vector<int>&, bool, bool) {
    // A selection of several rows passes false, so it does not mark threads as read.
    selection_changed(table, false);
}

// Turns the selected rows into threads and publishes them. A set that cannot be read in full is
// dropped, not published in part.
void CVTMessageViewController::selection_changed(LUMTableView& table, bool mark_read_now) {
    if (table.selected_rows.empty()) return;
    Threads threads;
    for (int row : table.selected_rows) {
        auto sort = thread_sort_at(row);
        // A row without a record means that the list is changing; the selection already published
        // stays.
        if (!sort) return;
        if (auto thread = sort->thread()) threads.push_back(std::move(thread));
    }
    if (mark_read_now) mark_read_on_select(threads);
    last_message_selected_row = *table.selected_rows.begin();
    auto manager = CVTAccountManager::shared();
    // This comparison ends the round trip: publishing leads to show_selected_threads, which may
    // select rows, which leads back here with the same threads.
    if (!same_threads(threads, manager->my_selected_threads)) manager->select_threads(threads, false);
}

void CVTMessageViewController::mark_read_on_select(const Threads& threads) {
    auto delay = mark_read_delay();
    // No value is the "never mark" choice, unlike a delay of 0, which marks at once.
    if (!delay) return;
    if (delay->count() == 0) {
        mark_read(threads);
        return;
    }
    // Each selection checks for itself when its time is up: still the published selection, still unread.
    std::weak_ptr<CVTLUMTableViewController> weak = weak_from_this();
    // Timers are not cancelled. With the one second choice, selecting A at 0 s and B at 0.5 s
    // makes A's timer find B selected at 1 s and do nothing, and B is marked at 1.5 s.
    Glib::signal_timeout().connect_once(
        [weak, threads] {
            if (!weak.lock()) return;
            auto& selected = CVTAccountManager::shared()->my_selected_threads;
            // Marks the records of the current selection and not the captured ones, which may be
            // older copies of the same threads.
            if (same_threads(threads, selected)) mark_read(selected);
        },
        static_cast<unsigned>(delay->count()));
}

// Works from the row views' own objects instead of row numbers, which may shift while a batch
// waits. Rows without a view, record or thread are left out.
Threads CVTMessageViewController::threads_of_rows(const RowViews& rows) {
    Threads threads;
    for (auto& view : rows) {
        auto sort = view ? record_of_row<CVTThreadSort>(view->object) : nullptr;
        if (auto thread = sort ? sort->thread() : nullptr) threads.push_back(std::move(thread));
    }
    return threads;
}

CVTLUMTableSwipeActions CVTMessageViewController::swipe_actions_for_rows(LUMTableView&, const RowViews& rows) {
    // The pair is worked out for all swiped threads together, so several rows share one action per
    // side.
    return swipe_pair(threads_of_rows(rows));
}

void CVTMessageViewController::did_swipe_rows(LUMTableView&, const RowViews& rows, bool toward_left) {
    auto threads = threads_of_rows(rows);
    if (threads.empty()) return;
    // The action is looked up again at the end of the swipe, from the threads as they are then. A
    // side without an action runs nothing.
    auto [left, right] = CVTActionUtility::swipe_ui_infos(threads);
    auto& side = toward_left ? left : right;
    if (!side || side->action_type == cvt_action_type::none) return;
    run_on_threads(side->action_type, threads);
}

int CVTMessageViewController::swipe_disposition(LUMTableView&, LUMRowView& row, bool toward_left) {
    auto folder = CVTAccountManager::shared()->my_selected_folder;
    // Only All Mail and search results keep a thread that was archived.
    if ((!folder || folder->folderType() != raw_value(folder_type::all_mail)) && !is_searching) return 2;
    auto sort = record_of_row<CVTThreadSort>(row.object);
    auto thread = sort ? sort->thread() : nullptr;
    if (!thread) return 0;
    auto [left, right] = CVTActionUtility::swipe_ui_infos({thread});
    auto& side = toward_left ? left : right;
    if (!side || side->action_type == cvt_action_type::none) return 2;
    auto type = side->action_type;
    // In All Mail or a search, trash gives 2 toward both sides. Archive and move to inbox give 1
    // toward the left and 0 toward the right, and other actions give 0.
    if (toward_left) {
        if (type == cvt_action_type::archive || type == cvt_action_type::move_to_inbox) return 1;
        return type == cvt_action_type::trash ? 2 : 0;
    }
    return type == cvt_action_type::trash ? 2 : 0;
}

// Chooses how a row leaves. It looks for the pending action that removed the thread and plays the
// swipe of the side offering that action, so a removal by key or menu looks like the matching
// swipe.
CVTLUMTableAnimation CVTMessageViewController::animation_for_deleted_row(LUMTableView&, LUMRowView& row,
                                                                         const CVTLUMTableSwipeActions& actions) {
    CVTLUMTableAnimation animation;
    auto sort = record_of_row<CVTThreadSort>(row.object);
    // A row that goes for another reason than an action keeps the default animation.
    if (!sort || sort->action_removed() == 0) return animation;
    auto thread = sort->thread();
    if (!thread) {
        log_warn("should_remove_cell_view_animation missing thread");
        return animation;
    }
    if (!row.action_view) {
        log_warn("should_remove_cell_view_animation missing action_view");
        return animation;
    }
    auto done = row.action_view->row_action;
    if (done == row_action_type::left || done == row_action_type::right) {
        // The swipe has already taken the row away.
        animation.should_animate = false;
        return animation;
    }
    // The starting choice when no pending action matches a side: the cell moves toward the left
    // with no action shown.
    animation.should_animate_cell = true;
    animation.toward_left = true;
    animation.swipe_animations = CVTLUMTableSwipeActions{};
    auto code = [](const std::optional<CVTLUMTableSwipeActionInfo>& info) {
        return info ? info->swipe_action_code : std::string();
    };
    for (auto& pending : CVTActionUtility::pending_thread_actions(*thread)) {
        auto type = pending->action_type().value_or("");
        // A side without an action has an empty code, so an empty type would match it and must be
        // skipped.
        if (type.empty()) continue;
        auto kind = action_type_from_raw(type);
        // The left side is tried first and the first match ends the search. With archive on the
        // left and trash on the right, a pending trash action fails here, matches the second test
        // and turns the movement to the right.
        if (type == code(actions.swipe_action_info_toward_left)) {
            animation.swipe_animations->swipe_action_info_toward_left =
                swipe_action_info(kind ? CVTActionUtility::ui_info(*kind) : nullptr);
            return animation;
        }
        if (type == code(actions.swipe_action_info_toward_right)) {
            animation.toward_left = false;
            animation.swipe_animations->swipe_action_info_toward_right =
                swipe_action_info(kind ? CVTActionUtility::ui_info(*kind) : nullptr);
            return animation;
        }
    }
    return animation;
}

void CVTMessageViewController::account_manager_did_change(const std::shared_ptr<CVTAccount>&,
                                                          const std::shared_ptr<CVTFolder>&,
                                                          const std::vector<std::shared_ptr<CVTThread>>&,
                                                          account_manager_event event, bool) {
    // A change of threads affects the selection alone; the other events may mean another folder
    // and go on to the comparison below.
    if (event == account_manager_event::threads) {
        show_selected_threads();
        return;
    }
    // By identity: a commit gives the main context new copies of the records it changed.
    auto selected = CVTAccountManager::shared()->my_selected_folder;
    if (!last_folder && !selected) return;
    if (last_folder && selected && last_folder->object_id() == selected->object_id()) return;
    // The refetch comes back as a full reload, which takes the new folder.
    if (auto& monitor = get_monitor()) monitor->refetch(selected_thread_sorts(last_search_info));
}

// Follows a selection made outside the list. It searches for the first selected thread alone, and
// if the list does not hold it, the selected rows stay as they are.
void CVTMessageViewController::show_selected_threads() {
    auto& selected = CVTAccountManager::shared()->my_selected_threads;
    if (selected.empty() || !selected.front()) return;
    auto& table = get_table_view();
    Threads shown;
    for (int row : table->selected_rows) {
        auto sort = thread_sort_at(row);
        if (auto thread = sort ? sort->thread() : nullptr) shown.push_back(std::move(thread));
    }
    // The usual case: the list itself published these threads, so there is nothing to move.
    if (same_threads(shown, selected)) return;
    // A thread chosen elsewhere (a notification, "show-message"): its row becomes the list's selection, so the
    // keys go on from there.
    auto& monitor = get_monitor();
    // While batches animate, the table's row numbers and the monitor's indexes can differ, so an
    // index found below could select the wrong row.
    if (!monitor || table->is_animating_batches()) return;
    auto store = os::ObjectStore::default_store();
    if (!store) return;
    // The thread's sort rows, then the list's row among them (by id: no record of the list is read).
    std::set<os::ObjectID> sorts;
    try {
        // Several sort records can point to one thread, so their ids are gathered and the first
        // one the monitor holds decides the row.
        for (auto& sort : store->main_context().fetch_all<CVTThreadSort>(
                 os::fetch_of<CVTThreadSort>().where(CVTThreadSort::k_thread == selected.front()->object_id()))) {
            sorts.insert(sort->object_id());
        }
    } catch (const std::exception& error) {
        log_error(std::string("show_selected_threads ") + error.what());
        return;
    }
    for (std::size_t index = 0; index < monitor->count() && !sorts.empty(); ++index) {
        if (!sorts.contains(monitor->id_at(index))) continue;
        int row = int(index);
        table->deselect_rows_except(row, false, false);
        table->set_row_selected(row, true, true, true, false);
        auto visible = table->visible_rows(0);
        // Scrolls just when the row is out of view, so selecting a visible thread does not move
        // the list.
        if (std::find(visible.begin(), visible.end(), row) == visible.end()) table->scroll_to_row(row, true, false);
        return;
    }
}

void CVTMessageViewController::search_info_did_change(std::shared_ptr<const CVTSearchInfo> info) {
    // Stored before the refetch because it outlives it: loading more and later folder changes
    // build their requests from it.
    last_search_info = std::move(info);
    if (auto& monitor = get_monitor()) monitor->refetch(selected_thread_sorts(last_search_info));
}

void CVTMessageViewController::select_next_message() {
    auto& table = get_table_view();
    if (table->number_of_rows <= 0) return;
    // Stops at the last row: with 10 rows and row 9 selected, 10 is cut to 9. The lower bound
    // keeps the result from falling below the first row.
    int row = std::max(0, std::min(table->lastx_selected_row + 1, table->number_of_rows - 1));
    table->select_row(row, nullptr, 1);
    auto visible = table->visible_rows(0);
    if (std::find(visible.begin(), visible.end(), row) == visible.end()) table->scroll_to_row(row, false, true);
}

Gtk::Widget* CVTMessageViewController::message_list_widget() { return hosting_view(); }

std::optional<std::array<int, 4>> CVTMessageViewController::selected_row_area() {
    auto table = get_table_view();
    // The last selected row may have no view when it is scrolled far away; then there is no area
    // to give.
    auto view = table && !table->selected_rows.empty() ? table->view_for_row(table->lastx_selected_row) : nullptr;
    auto* widget = hosting_view();
    if (!view || !widget || !my_host_layer) return std::nullopt;
    auto size = view->bounds().size;
    auto top = view->convert_point_to({0, 0}, my_host_layer.get());
    auto bottom = view->convert_point_to({size.width, size.height}, my_host_layer.get());
    // The corners are sorted after the conversion, so the result does not depend on which way the
    // two layers count y.
    int y0 = int(std::min(top.y, bottom.y)), y1 = int(std::max(top.y, bottom.y));
    // A row scrolled out of the list is no place to point at.
    if (y1 <= 0 || y0 >= widget->get_height()) return std::nullopt;
    // Gives x, y, width and height. A row that is half out still counts: one from y -40 to 60
    // gives y -40 and height 100. Width and height are at least 1.
    return std::array<int, 4>{int(std::min(top.x, bottom.x)), y0, std::max(1, int(std::abs(bottom.x - top.x))),
                              std::max(1, y1 - y0)};
}

void CVTMessageViewController::table_did_scroll(LUMTableView& table, lum_scroll, bool, double, double y) {
    load_more_if_needed(table, y);
}

void CVTMessageViewController::did_pull_to_refresh() {
    // Without a running cycle the pull starts no refresh.
    if (!CVTAppCycleManager::shared().cycle_active) return;
    std::shared_ptr<CVTFolderShadow> folder;
    try {
        // Copies the folder into a shadow for the refresh. If that throws, the folder stays empty
        // and the refresh runs without one.
        if (auto selected = CVTAccountManager::shared()->my_selected_folder) folder = std::make_shared<CVTFolderShadow>(*selected);
    } catch (const std::exception&) {
    }
    log_info("pull_to_refresh " + (last_folder ? last_folder->path().value_or("") : std::string()));
    CVTAppCycleManager::shared().run_refresh(CVTMultipleRefreshInfo::init(folder, std::nullopt, nullptr, nullptr, false, false));
}

// Asks for older threads when the user nears the end of the rows. The checks go from cheap to
// costly, as this runs for each scroll report.
void CVTMessageViewController::load_more_if_needed(LUMTableView& table, double y) {
    if (loading_more) return;
    auto visible = table.visible_rows(0);
    if (visible.empty()) return;
    int last_visible = *std::max_element(visible.begin(), visible.end());
    double previous = last_scroll_point;
    // Stored before the checks below, so the next report is compared with this position even when
    // nothing is loaded now.
    last_scroll_point = y;
    // Moving toward the top never loads; the first report and every move down do.
    if (previous > -1 && previous > y) return;
    // With 100 rows, a last visible row of 90 leaves 10 and returns; row 91 leaves 9 and goes on
    // to load.
    if (table.number_of_rows - last_visible > 9) return;
    if (!last_folder) return;
    // Only while Gmail holds more threads of the folder than the store.
    if (last_folder->gmailThreadsTotal() == static_cast<std::int64_t>(last_folder->threads_count())) return;
    // Set before the refresh starts, so further scroll reports return at the top until it has
    // ended.
    loading_more = true;
    std::string path = last_folder->path().value_or("");
    log_info("start load_more " + path);
    std::shared_ptr<CVTFolderShadow> folder;
    try {
        if (auto selected = CVTAccountManager::shared()->my_selected_folder) folder = std::make_shared<CVTFolderShadow>(*selected);
    } catch (const std::exception&) {
    }
    std::weak_ptr<CVTLUMTableViewController> weak = weak_from_this();
    CVTAppCycleManager::shared().run_refresh(
        CVTMultipleRefreshInfo::init(folder, std::nullopt, nullptr, last_search_info, true, false),
        [weak, path](std::optional<CVTError>) {
            // The flag is read by the scroll handler on the main thread, so it is cleared there
            // too. It is cleared after an error as well; otherwise one failed load would stop
            // further loading in this list.
            main_queue::async([weak, path] {
                log_info("end load_more " + path);
                if (auto self = std::static_pointer_cast<CVTMessageViewController>(weak.lock())) self->loading_more = false;
            });
        });
}

}  // namespace vantor
