/*
 * Fills a table with contacts from a store monitor and runs the address book sync behind a button.
 * The overrides feed the base list: make_monitor says which records to follow, row_object wraps a
 * record as a row, and make_cell_view makes the cell that shows it. A sync may finish after the
 * view has gone, so its completion returns to the main queue and checks alive_ before touching the
 * view.
 */
#include "CVTContactTableViewController.h"

#include "CVTContactTableCellView.h"
#include "Core/ui/CVTErrorUtility.h"
#include "MainWindow/CVTMainWindowHooks.h"
#include "MainWindow/Lists/CVTLUMRecordRow.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTContact.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

CVTContactTableViewController::CVTContactTableViewController() {
    btn_sync.set_label(_("Sync"));
    btn_sync.set_size_request(80, 24);
}

void CVTContactTableViewController::view_did_load() {
    CVTLUMTableViewController::view_did_load();
    get_table_view()->use_cells = true;
    // The cell places its second line at 30 with a height of 20, so a row needs at least 50; 60
    // leaves 10 below.
    get_table_view()->row_height = 60.0;

    btn_sync.set_valign(Gtk::Align::CENTER);
    btn_sync.set_halign(Gtk::Align::START);
    bar_.append(btn_sync);
    sync_spinner.set_valign(Gtk::Align::CENTER);
    sync_spinner.set_tooltip_text(_("Syncing with the address book"));
    bar_.append(sync_spinner);
    add_button_bar(bar_);
    btn_sync.signal_clicked().connect([this] { sync_contacts(); });
}

std::shared_ptr<os::ListMonitorBase> CVTContactTableViewController::make_monitor() {
    auto store = os::ObjectStore::default_store();
    if (!store) return nullptr;
    return store->monitor_list<CVTContact>(os::fetch_of<CVTContact>().order_by(CVTContact::k_mail, true).batched(20));
}

LUMRowObjectPtr CVTContactTableViewController::row_object(const std::shared_ptr<os::ManagedObject>& record) {
    auto contact = std::dynamic_pointer_cast<CVTContact>(record);
    return contact ? std::make_shared<const CVTLUMRecordRow<CVTContact>>(std::move(contact)) : nullptr;
}

std::shared_ptr<LUMCellView> CVTContactTableViewController::make_cell_view(LUMTableView&) {
    return lum_make<CVTContactTableCellView>();
}

namespace {
Gtk::Window* window_of(Gtk::Widget& view) { return dynamic_cast<Gtk::Window*>(view.get_root()); }
}  // namespace

void CVTContactTableViewController::sync_contacts() {
    auto& sync = CVTMainWindowHooks::shared().sync_contacts;
    if (!sync) {
        CVTErrorUtility::show_error(CVTError(operation_error::not_implemented), window_of(view()));
        return;
    }
    // A second click queues a second run behind the first; the error goes to this window while it is open.
    if (syncs_running_++ == 0) sync_spinner.start();
    // Only a weak reference to alive_ goes along, so a running sync does not keep the flag alive
    // past the controller.
    sync([alive = std::weak_ptr<bool>(alive_), this](const std::optional<CVTError>& error) {
        main_queue::async([alive, this, error] {
            // alive_ dies with this controller, so once it has expired this must not be used; an
            // error is then shown without a parent window. With two syncs under way the count goes
            // 2, 1, 0, and the spinner stops at the last.
            const bool open = !alive.expired();
            if (open && --syncs_running_ == 0) sync_spinner.stop();
            if (error) CVTErrorUtility::show_error(*error, open ? window_of(view()) : nullptr);
        });
    });
}

}  // namespace vantor
