#pragma once
#include <memory>
#include <string>

#include "Accounts/Manager/CVTAccountManagerProtocol.h"
#include "CVTFolderResyncMenu.h"
#include "LUMFolderTableCellView.h"
#include "MainWindow/Lists/CVTLUMTableMonitorUpdater.h"
#include "ViewKit/Accordion/LUMAccordionProtocols.h"

namespace vantor {

class CVTAccount;
class CVTFolder;

// One account's group in the sidebar: a header that selects the account and a table of its visible folders
// (system folders by type, then labels by path) that follows the store. A click on a folder selects it in the
// account manager; the manager's selection events select the right row and expand the right group. A right
// click on a folder offers to resync it.
class LUMAccountFoldersWrapperController : public LUMAccordionElementProtocol,
                                           public LUMTableViewProtocol,
                                           public CVTLUMTableMonitorUpdaterProtocol,
                                           public CVTAccountManagerEventProtocol {
public:
    // Made with its account, listening to the account manager and feeding its table from the folder monitor.
    static std::shared_ptr<LUMAccountFoldersWrapperController> make(std::shared_ptr<CVTAccount> account);
    ~LUMAccountFoldersWrapperController() override;

    std::shared_ptr<CVTAccount> account;
    double header_height = 36.0;
    std::unique_ptr<CVTLUMTableMonitorUpdater> monitor_updater;
    std::shared_ptr<os::ListMonitor<CVTFolder>> monitor;
    // The sidebar's folder menu, which outlives no group's menu.
    std::weak_ptr<CVTFolderResyncMenu> resync_menu;

    LUMFolderAccountButtonView& header() { return static_cast<LUMFolderAccountButtonView&>(*button); }
    std::shared_ptr<CVTFolder> folder_at(int row);

    void setup_view(LUMViewControllerView& view) override;
    void layout_expanded(bool upward, bool animated, double x, double y, double width, double height,
                         double duration) override;
    void select_current_folder() override;
    std::string description() const override;

    int number_of_rows(LUMTableView&) override;
    RowViewPtr row_view_for_row(LUMTableView& table, int row) override;
    RowViewPtr make_row_view(LUMTableView&) override { return lum_make<LUMFolderTableCellView>(); }
    void row_selection_changed(LUMTableView& table, int row, bool selected, bool by_user) override;
    Glib::RefPtr<Gio::MenuModel> menu_for_row(LUMTableView& table, int row, const LUMEvent& event) override;

    std::string updater_identifier() override;
    LUMRowObjectPtr updater_object_at(int row) override;
    void updater_did_change(CVTLUMTableMonitorUpdater&) override;
    void updater_did_refetch(CVTLUMTableMonitorUpdater&) override;

    void account_manager_did_change(const std::shared_ptr<CVTAccount>& event_account, const std::shared_ptr<CVTFolder>& folder,
                                    const std::vector<std::shared_ptr<CVTThread>>& threads, account_manager_event event,
                                    bool animated) override;

private:
    bool is_expanded() const;
    // Shows in the header whether the account must sign in again.
    void show_sign_in_state();
    int sign_in_token_ = 0;
};

}  // namespace vantor
