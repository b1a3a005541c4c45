/*
 * Runs one account's group in the sidebar: a header button that selects the account, above a table
 * of its visible folders. make() builds the view, registers for manager and sign-in events, and
 * then feeds the table from a folder monitor through an updater. The selection itself belongs to
 * CVTAccountManager: clicks are sent there, and account_manager_did_change() brings the result
 * back as an expanded group and a highlighted row. Table rows are indexes into the monitor.
 */
#include "LUMAccountFoldersWrapperController.h"

#include "Accounts/Manager/CVTAccountManager.h"
#include "MainWindow/CVTMainWindowHooks.h"
#include "MainWindow/Lists/CVTLUMRecordRow.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Layers/Transaction.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "SidebarImages.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Queries/CVTFolderQueryUtility.h"
#include "ViewKit/Accordion/LUMAccordionView.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

// A missing account and an account without a mail both give an empty string, so they compare
// equal.
std::string mail_of(const std::shared_ptr<CVTAccount>& account) {
    return account ? account->mail().value_or("") : std::string();
}

}  // namespace

// Groups are made here and not in a constructor, because the delegate lists and observers need a
// shared pointer to the finished object.
std::shared_ptr<LUMAccountFoldersWrapperController> LUMAccountFoldersWrapperController::make(std::shared_ptr<CVTAccount> account) {
    auto group = std::make_shared<LUMAccountFoldersWrapperController>();
    group->account = std::move(account);
    // The account must be set by now, since setup_view() reads it for the header; the table made
    // there is needed by the updater below.
    group->get_view();
    CVTAccountManager::shared()->multi_delegate.add(group);
    std::weak_ptr<LUMAccountFoldersWrapperController> weak = group;
    group->sign_in_token_ = NotificationCenter::default_center().add_observer(
        CVTAccountManager::sign_in_changed_noty,
        [weak](const Notification&) {
            if (auto self = weak.lock()) self->show_sign_in_state();
        },
        nullptr, true);
    // The observer reports later changes only, so the present state is shown once by hand.
    group->show_sign_in_state();
    // Without a store or an account there is no monitor: the group keeps its header and reports
    // zero rows.
    if (auto store = os::ObjectStore::default_store(); store && group->account) {
        group->monitor = store->monitor_list<CVTFolder>(
            CVTFolderQueryUtility::folders_clauses(group->account->object_id(), folder_list::visible));
        auto name = group->account->mail().value_or("Unknown");
        group->monitor_updater = std::make_unique<CVTLUMTableMonitorUpdater>(
            group->table_view, group->monitor, name, std::weak_ptr<CVTLUMTableMonitorUpdaterProtocol>(group), 0);
    }
    return group;
}

// The updater observes the monitor: it goes first.
LUMAccountFoldersWrapperController::~LUMAccountFoldersWrapperController() {
    monitor_updater.reset();
    if (sign_in_token_) NotificationCenter::default_center().remove_observer(sign_in_token_);
}

void LUMAccountFoldersWrapperController::show_sign_in_state() {
    // The unified account never shows the sign-in mark; before setup_view() there is no button to
    // put it on.
    if (!button || !account || account->accountType_case() == account_type::all) return;
    header().set_needs_sign_in(CVTAccountManager::shared()->needs_sign_in(mail_of(account)));
}

void LUMAccountFoldersWrapperController::setup_view(LUMViewControllerView& view) {
    auto header_button = lum_make<LUMFolderAccountButtonView>();
    if (account && account->accountType_case() == account_type::all) {
        header_button->get_account_label()->text_layer->set_string(_("All Accounts"));
        header_button->get_account_image_view()->set_hidden(true);
    } else {
        header_button->get_account_label()->text_layer->set_string(account ? account->mail().value_or(_("Unknown")) : _("Unknown"));
        auto picture = account ? account->imageData() : std::nullopt;
        auto image = picture && !picture->empty() ? png_image(*picture) : nullptr;
        // Without a picture of its own the account shows its initials, as senders do.
        auto& initials = CVTMainWindowHooks::shared().account_initials;
        if (!image && account && initials) {
            if (auto png = initials(account->mail().value_or(""), account->name().value_or("")))
                image = png_image(std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
        }
        header_button->get_account_image_view()->set_contents(image);
        // When there is neither a picture nor initials, the image view is hidden instead of
        // standing empty.
        header_button->get_account_image_view()->set_hidden(!image);
    }
    // The click handler holds the account weakly, so the button does not keep it alive.
    std::weak_ptr<CVTAccount> weak_account = account;
    header_button->click_block = [weak_account](LUMButtonView&) {
        if (auto chosen = weak_account.lock()) CVTAccountManager::shared()->select_account(chosen, false);
    };
    button = header_button;
    table_view = lum_make<LUMTableView>();
    table_view->set_name("folder_table_view");
    table_view->allow_empty_selection = false;
    table_view->row_height = 24.0;
    // Only the width follows the group's view; the height is set in layout_expanded().
    table_view->set_autoresizing_mask(layers::autoresize_width_sizable);
    // shared_from_this() needs an object already owned by a shared pointer, which make() provides
    // before it asks for the view.
    table_view->table_delegatex = std::static_pointer_cast<LUMAccountFoldersWrapperController>(shared_from_this());
    view.set_masks_to_bounds(true);
    view.add_sub_view(button);
    view.add_sub_view(table_view);
}

std::shared_ptr<CVTFolder> LUMAccountFoldersWrapperController::folder_at(int row) {
    // With 5 folders, rows 0 to 4 are valid; other rows, or a group without a monitor, give null,
    // which the callers check for.
    if (!monitor || row < 0 || std::size_t(row) >= monitor->count()) return nullptr;
    return monitor->object_at(std::size_t(row));
}

void LUMAccountFoldersWrapperController::layout_expanded(bool, bool, double, double, double width, double height, double) {
    layers::ScopedTransaction quiet(true);
    // The table gets what the header leaves: were header_height 30, a height of 200 would give
    // 170, and a height of 20 gives 0, not a negative size.
    table_view->set_frame({0, header_height, width, std::max(0.0, height - header_height)});
    // The old selection is cleared before the rows are rebuilt, and the current folder is selected
    // last so that its highlight lands on the new rows.
    table_view->deselect_rows_except(std::nullopt, true, false);
    table_view->reload_from_scratch();
    select_current_folder();
}

void LUMAccountFoldersWrapperController::select_current_folder() {
    auto selected = CVTAccountManager::shared()->my_selected_folder;
    int found = -1;
    // The folder is sought by object id, since the manager may hold another instance of it. found
    // stays -1 when no folder is selected or it is not in this account's list; the table then
    // loses its highlight.
    if (selected && monitor) {
        for (std::size_t i = 0; i < monitor->count(); ++i) {
            if (monitor->id_at(i) == selected->object_id()) {
                found = int(i);
                break;
            }
        }
    }
    if (found < 0) {
        table_view->deselect_rows_except(std::nullopt, true, false);
        return;
    }
    // Without telling the delegate: the folder is already the manager's.
    if (!table_view->selected_rows.contains(found)) table_view->set_row_selected(found, true, false, true, false);
}

std::string LUMAccountFoldersWrapperController::description() const {
    return "LUMAccountFoldersWrapperController " + (account ? account->description() : std::string("nil"));
}

int LUMAccountFoldersWrapperController::number_of_rows(LUMTableView&) { return monitor ? int(monitor->count()) : 0; }

RowViewPtr LUMAccountFoldersWrapperController::row_view_for_row(LUMTableView& table, int row) {
    auto view = table.get_unused_row(row);
    // The view comes from the table's unused rows, so its object is set each time. The object is
    // null if the row is past the folders.
    view->set_object(updater_object_at(row));
    return view;
}

void LUMAccountFoldersWrapperController::row_selection_changed(LUMTableView& table, int, bool, bool) {
    // An empty selection is not passed on: clearing the highlight here must not change the
    // manager's folder.
    if (table.selected_rows.empty()) return;
    if (auto folder = folder_at(*table.selected_rows.begin())) CVTAccountManager::shared()->select_folder(folder, false);
}

Glib::RefPtr<Gio::MenuModel> LUMAccountFoldersWrapperController::menu_for_row(LUMTableView&, int row, const LUMEvent&) {
    auto menu = resync_menu.lock();
    auto folder = folder_at(row);
    // A null menu results when the sidebar's menu object has gone or the row has no folder.
    return menu && folder ? menu->menu_for_folder(folder) : nullptr;
}

std::string LUMAccountFoldersWrapperController::updater_identifier() { return mail_of(account); }

LUMRowObjectPtr LUMAccountFoldersWrapperController::updater_object_at(int row) {
    auto folder = folder_at(row);
    return folder ? std::make_shared<const CVTLUMRecordRow<CVTFolder>>(std::move(folder)) : nullptr;
}

void LUMAccountFoldersWrapperController::updater_did_change(CVTLUMTableMonitorUpdater& updater) {
    // An expanded group is as tall as its rows: the accordion gives it room for a folder that came or went. A
    // change within the rows it has (a count, a colour) leaves its height as it was, and the table has redrawn
    // those rows already: laying the accordion out again would set every row anew (each refresh changes counts).
    if (!is_expanded()) return;
    // Only the newest batch is looked at. One inserted folder goes on to the accordion; a batch
    // with neither inserts nor deletes stops here. An empty list of batches goes on too.
    if (!updater.updaters.empty() && updater.updaters.back().to_insert.empty() &&
        updater.updaters.back().to_delete.empty())
        return;
    auto accordion = std::dynamic_pointer_cast<LUMAccordionView>(event_delegatex.lock());
    // Expanding the index that is already expanded makes the accordion measure the group again.
    if (accordion) accordion->manage_expand(accordion->expanded_index, true, false);
}

void LUMAccountFoldersWrapperController::updater_did_refetch(CVTLUMTableMonitorUpdater&) {
    // After a refetch the old row numbers may mean other folders, so all rows are rebuilt and the
    // selection is looked up anew.
    table_view->reload_from_scratch();
    select_current_folder();
}

bool LUMAccountFoldersWrapperController::is_expanded() const {
    // A group whose wrapper is not set or has gone counts as collapsed.
    auto wrapper = wrapper_delegatex.lock();
    return wrapper && wrapper->expanded_accorddion;
}

void LUMAccountFoldersWrapperController::account_manager_did_change(const std::shared_ptr<CVTAccount>& event_account,
                                                                    const std::shared_ptr<CVTFolder>&,
                                                                    const std::vector<std::shared_ptr<CVTThread>>&,
                                                                    account_manager_event event, bool) {
    // Thread events leave the chosen account and folder alone, so nothing here has to follow them.
    if (event == account_manager_event::threads) return;
    // Only a collapsed group of the event's account asks to be expanded; one already open is not
    // laid out again.
    if (!is_expanded() && mail_of(account) == mail_of(event_account)) {
        if (auto accordion = event_delegatex.lock()) accordion->expand_element(*this);
    }
    // This runs in groups of other accounts as well: they do not find the folder among their rows
    // and so drop their old highlight.
    select_current_folder();
}

}  // namespace vantor
