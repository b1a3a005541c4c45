#include "CVTMessageViewController.h"

#include "Accounts/Manager/CVTAccountManager.h"
#include "MainWindow/Lists/CVTLUMRecordRow.h"
#include "Platform/Layers/Transaction.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Queries/CVTThreadSortQueryUtility.h"
#include "ViewKit/CVTColorManager.h"

namespace vantor {

namespace {

os::FetchRequest selected_thread_sorts() {
    auto manager = CVTAccountManager::shared();
    return CVTThreadSortQueryUtility::thread_sorts_clauses(manager->my_selected_account, manager->my_selected_folder,
                                                           std::nullopt);
}

bool is_inbox_folder(const std::shared_ptr<CVTFolder>& folder) {
    return folder && folder->folderType() == raw_value(folder_type::inbox);
}

}  // namespace

const std::shared_ptr<LUMView>& CVTMessageViewController::get_message_sfondo_view() {
    if (!message_sfondo_view_) {
        message_sfondo_view_ = lum_make<LUMView>();
        message_sfondo_view_->set_name("message_sfondo_view");
        message_sfondo_view_->set_opacity(0);
        message_sfondo_view_->set_autoresizing_mask(layers::autoresize_width_sizable | layers::autoresize_height_sizable);
        auto& label = sfondo_label_;
        label = lum_make<LUMLabelView>();
        label->set_name("sfondo_label");
        label->text_layer->set_string("No Messages");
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
}

void CVTMessageViewController::post_load_interface() {
    CVTLUMTableViewController::post_load_interface();
    auto self = std::static_pointer_cast<CVTMessageViewController>(shared_from_this());
    CVTAccountManager::shared()->multi_delegate.add(self);
}

std::shared_ptr<os::ListMonitorBase> CVTMessageViewController::make_monitor() {
    auto store = os::ObjectStore::default_store();
    if (!store) return nullptr;
    return store->monitor_list<CVTThreadSort>(selected_thread_sorts());
}

LUMRowObjectPtr CVTMessageViewController::row_object(const std::shared_ptr<os::ManagedObject>& record) {
    auto sort = std::dynamic_pointer_cast<CVTThreadSort>(record);
    return sort ? std::make_shared<const CVTLUMRecordRow<CVTThreadSort>>(std::move(sort)) : nullptr;
}

std::shared_ptr<CVTThreadSort> CVTMessageViewController::thread_sort_at(int row) {
    auto& table = get_table_view();
    // The row's own view first: while a batch waits to animate, rows are numbered as the user sees them.
    auto view = table->view_for_row(row);
    return record_of_row<CVTThreadSort>(view ? view->object : row_object_at(row));
}

void CVTMessageViewController::reload_table() {
    last_message_selected_row = -1;
    last_folder = CVTAccountManager::shared()->my_selected_folder;
    is_inbox = is_inbox_folder(last_folder);
    CVTLUMTableViewController::reload_table();
    update_background();
    auto& table = get_table_view();
    if (table->number_of_rows == 0) {
        // The reader shows its empty state.
        CVTAccountManager::shared()->notify_selection(account_manager_event::threads, true);
        return;
    }
    table->set_row_selected(0, true, true, true, false);
}

std::string CVTMessageViewController::updater_identifier() {
    std::string path, mail;
    if (last_folder) {
        path = last_folder->path().value_or("");
        if (auto account = last_folder->account()) mail = account->mail().value_or("");
    }
    return path + "_" + mail;
}

void CVTMessageViewController::updater_did_change(CVTLUMTableMonitorUpdater&) {
    // Moved rows are not animated: the visible rows are filled again from the list as it now stands.
    get_table_view()->reload_data(false, true);
    update_background();
}

void CVTMessageViewController::update_background() {
    is_inbox = is_inbox_folder(last_folder);
    inbox_vantor = false;
    auto& background = get_message_sfondo_view();
    if (get_table_view()->number_of_rows > 0) {
        if (background->opacity() > 0) {
            layers::ScopedTransaction quiet(true);
            background->set_opacity(0);
        }
        return;
    }
    background->set_opacity(1);
    if (is_inbox && !is_searching) inbox_vantor = true;
}

std::shared_ptr<LUMCellView> CVTMessageViewController::make_cell_view(LUMTableView&) {
    auto cell = lum_make<LUMMessageTableCellView>();
    cell->cell_delegatex = std::static_pointer_cast<CVTMessageViewController>(shared_from_this());
    return cell;
}

void CVTMessageViewController::selection_changed(LUMTableView& table) {
    std::vector<std::shared_ptr<CVTThread>> threads;
    for (int row : table.selected_rows) {
        auto sort = thread_sort_at(row);
        if (sort && sort->thread()) threads.push_back(sort->thread());
    }
    last_message_selected_row = table.selected_rows.empty() ? -1 : *table.selected_rows.begin();
    CVTAccountManager::shared()->select_threads(threads, true);
}

void CVTMessageViewController::account_manager_did_change(const std::shared_ptr<CVTAccount>&,
                                                          const std::shared_ptr<CVTFolder>&,
                                                          const std::vector<std::shared_ptr<CVTThread>>&,
                                                          account_manager_event event, bool) {
    if (event == account_manager_event::threads) return;
    // By identity: a commit gives the main context new copies of the records it changed.
    auto selected = CVTAccountManager::shared()->my_selected_folder;
    if (!last_folder && !selected) return;
    if (last_folder && selected && last_folder->object_id() == selected->object_id()) return;
    // The refetch comes back as a full reload, which takes the new folder.
    if (auto& monitor = get_monitor()) monitor->refetch(selected_thread_sorts());
}

}  // namespace vantor
