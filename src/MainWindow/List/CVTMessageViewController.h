#pragma once
#include <memory>
#include <string>

#include "Accounts/Manager/CVTAccountManagerProtocol.h"
#include "LUMMessageTableCellView.h"
#include "MainWindow/Lists/CVTLUMTableViewController.h"

namespace vantor {

class CVTFolder;
class CVTThreadSort;

// The middle pane of the main window: the threads of the folder the account manager has selected, newest
// first, one row per thread, following the store through the list monitor. A new folder takes effect through
// a refetch of the monitor and a full reload, which selects the first row; nothing selected lists nothing.
class CVTMessageViewController : public CVTLUMTableViewController,
                                 public CVTAccountManagerEventProtocol,
                                 public LUMMessageTableCellViewProtocol {
public:
    int last_message_selected_row = -1;
    std::shared_ptr<CVTFolder> last_folder;
    // The shown inbox is empty and no search is shown.
    bool inbox_vantor = false;
    bool is_inbox = false;
    bool is_searching = false;

    // The "No Messages" background behind the table, made on first use.
    const std::shared_ptr<LUMView>& get_message_sfondo_view();

    void setup_table() override;
    void post_load_interface() override;
    std::shared_ptr<os::ListMonitorBase> make_monitor() override;
    LUMRowObjectPtr row_object(const std::shared_ptr<os::ManagedObject>& record) override;
    void reload_table() override;
    std::string updater_identifier() override;
    void updater_did_change(CVTLUMTableMonitorUpdater&) override;
    void update_background();

    // The sort row at a row of the table as it shows it; none outside it.
    std::shared_ptr<CVTThreadSort> thread_sort_at(int row);

    std::shared_ptr<LUMCellView> make_cell_view(LUMTableView&) override;
    void row_selection_changed(LUMTableView& table, int, bool, bool) override { selection_changed(table); }
    void rows_selection_changed(LUMTableView& table, const std::vector<int>&, bool, bool) override {
        selection_changed(table);
    }

    void account_manager_did_change(const std::shared_ptr<CVTAccount>& account, const std::shared_ptr<CVTFolder>& folder,
                                    const std::vector<std::shared_ptr<CVTThread>>& threads, account_manager_event event,
                                    bool animated) override;

    bool list_is_inbox() const override { return is_inbox; }
    bool list_is_searching() const override { return is_searching; }

protected:
    std::string updater_name() const override { return "Messages"; }

private:
    std::shared_ptr<LUMView> message_sfondo_view_;
    std::shared_ptr<LUMLabelView> sfondo_label_;
    // Publishes the threads of the selected rows as the account manager's selected threads.
    void selection_changed(LUMTableView& table);
};

}  // namespace vantor
