#pragma once
#include <gtkmm.h>

#include "Platform/Foundation/Localization.h"
#include <memory>

#include "MainWindow/Lists/CVTLUMTableViewController.h"

namespace vantor {

// The contacts window's content: every contact in mail order, following the store, and "Sync", which
// replaces the contacts with the address book's (through the main window's hooks) and shows what failed.
class CVTContactTableViewController : public CVTLUMTableViewController {
public:
    CVTContactTableViewController();

    Gtk::Button btn_sync;
    // Turns while a Sync runs, so a slow address book shows that something is under way.
    Gtk::Spinner sync_spinner;

    std::shared_ptr<os::ListMonitorBase> make_monitor() override;
    LUMRowObjectPtr row_object(const std::shared_ptr<os::ManagedObject>& record) override;
    std::shared_ptr<LUMCellView> make_cell_view(LUMTableView&) override;
    void sync_contacts();

protected:
    void view_did_load() override;
    std::string accessible_name() const override { return _("Contacts"); }

private:
    Gtk::Box bar_{Gtk::Orientation::HORIZONTAL};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int syncs_running_ = 0;
};

}  // namespace vantor
