#pragma once
#include <memory>
#include "Platform/Foundation/Localization.h"
#include <string>

#include "Accounts/Manager/CVTAccountManagerProtocol.h"
#include "CVTMacTableRoller.h"
#include "CVTMessageListStatus.h"
#include "LUMMessageTableCellView.h"
#include "MainWindow/Interface/CVTInterfaceProtocols.h"
#include "MainWindow/Lists/CVTLUMTableViewController.h"
#include "MainWindow/Menus/CVTThreadContextMenu.h"
#include "MainWindow/Search/CVTSearchFieldViewController.h"

namespace vantor {

class CVTFolder;
class CVTThreadSort;

// The middle pane of the main window: the threads of the folder the account manager has selected, newest
// first, one row per thread, following the store through the list monitor. A new folder takes effect through
// a refetch of the monitor and a full reload, which selects the first row; nothing selected lists nothing.
class CVTMessageViewController : public CVTLUMTableViewController,
                                 public CVTAccountManagerEventProtocol,
                                 public LUMMessageTableCellViewProtocol,
                                 public CVTSearchFieldViewControllerProtocol,
                                 public CVTMessageViewControllerProtocol {
public:
    int last_message_selected_row = -1;
    std::shared_ptr<CVTFolder> last_folder;
    // The shown inbox is empty and no search is shown.
    bool inbox_vantor = false;
    bool is_inbox = false;
    bool is_searching = false;
    // The status views over the list's edges.
    std::shared_ptr<CVTMessageListStatus> list_status;
    // A load of older threads runs; the last scroll offset seen.
    bool loading_more = false;
    double last_scroll_point = -1.0;
    // Asks again for the avatars of the rows on screen; the context menu of the rows.
    std::shared_ptr<CVTMacTableRoller> roller;
    CVTThreadContextMenu context_menu;
    // The search whose results are shown.
    std::shared_ptr<const CVTSearchInfo> last_search_info;

    // The "No Messages" background behind the table, made on first use.
    const std::shared_ptr<LUMView>& get_message_sfondo_view();
    // The "Refresh" band shown above the rows while the list is pulled down, made on first use.
    const std::shared_ptr<LUMView>& get_pull_to_refresh_view();

    ~CVTMessageViewController() override;
    void setup_table() override;
    // Also starts following the accounts' changes and "pref_show_icons": either draws the rows again, keeping the
    // selection.
    void post_load_interface() override;
    std::shared_ptr<os::ListMonitorBase> make_monitor() override;
    LUMRowObjectPtr row_object(const std::shared_ptr<os::ManagedObject>& record) override;
    void reload_table() override;
    std::string updater_identifier() override;
    void updater_will_change(CVTLUMTableMonitorUpdater&) override;
    void updater_did_change(CVTLUMTableMonitorUpdater&) override;
    void update_background();

    // The sort row at a row of the table as it shows it; none outside it.
    std::shared_ptr<CVTThreadSort> thread_sort_at(int row);

    std::shared_ptr<LUMCellView> make_cell_view(LUMTableView&) override;
    std::shared_ptr<LUMRowActionView> make_action_view(LUMTableView&) override;
    void row_selection_changed(LUMTableView& table, int row, bool selected, bool by_user) override;
    void rows_selection_changed(LUMTableView& table, const std::vector<int>&, bool, bool) override;
    // A double click on a row of Drafts opens its draft in a composer; elsewhere it does nothing.
    void row_clicked(LUMTableView& table, int row, const LUMEvent* event) override;
    // The commands for the clicked row's thread, or for the selection when the row is one of it.
    Glib::RefPtr<Gio::MenuModel> menu_for_row(LUMTableView& table, int row, const LUMEvent&) override;

    // Swipes: the archive side toward the left, the trash side toward the right, run as actions on the
    // threads of the swiped rows.
    CVTLUMTableSwipeActions swipe_actions_for_rows(LUMTableView&, const RowViews& rows) override;
    void did_swipe_rows(LUMTableView&, const RowViews& rows, bool toward_left) override;
    int swipe_disposition(LUMTableView&, LUMRowView& row, bool toward_left) override;
    CVTLUMTableAnimation animation_for_deleted_row(LUMTableView&, LUMRowView& row,
                                                   const CVTLUMTableSwipeActions& actions) override;

    void account_manager_did_change(const std::shared_ptr<CVTAccount>& account, const std::shared_ptr<CVTFolder>& folder,
                                    const std::vector<std::shared_ptr<CVTThread>>& threads, account_manager_event event,
                                    bool animated) override;

    // Search mode and its results: a search lists the threads it marked, from All Mail.
    void search_did_start() override { is_searching = true; }
    void search_did_end() override { is_searching = false; }
    void search_info_did_change(std::shared_ptr<const CVTSearchInfo> info) override;

    // Near the end of the list, asks the folder's next older threads once at a time.
    void table_did_scroll(LUMTableView& table, lum_scroll source, bool animated, double x, double y) override;
    void load_more_if_needed(LUMTableView& table, double y);
    // A pull released above the top refreshes the selected folder, while the refresh cycle runs.
    void table_did_end_pull_to_refresh(LUMTableView&) override { did_pull_to_refresh(); }
    void did_pull_to_refresh();

    // For the interface commands: the next row down, the table and the list's widget.
    void select_next_message() override;
    LUMTableView* message_table_view() override { return get_table_view().get(); }
    Gtk::Widget* message_list_widget() override;
    bool shows_empty_folder() override { return inbox_vantor; }
    std::optional<std::array<int, 4>> selected_row_area() override;

    bool list_is_inbox() const override { return is_inbox; }
    bool list_is_searching() const override { return is_searching; }
    std::shared_ptr<CVTThreadSort> previous_thread_sort(const LUMCellView& cell) override;
    void avatar_pending() override;
    std::shared_ptr<CVTThreadSort> next_thread_sort(const LUMCellView& cell) override;

protected:
    std::string updater_name() const override { return "Messages"; }
    std::string accessible_name() const override { return _("Messages"); }

private:
    std::shared_ptr<LUMView> message_sfondo_view_;
    std::shared_ptr<LUMLabelView> sfondo_label_;
    std::shared_ptr<LUMView> pull_to_refresh_view_;
    // The table had rows before the batch being applied.
    bool had_rows_ = false;
    std::vector<int> preference_tokens_;
    // Publishes the threads of the selected rows as the account manager's selected threads; a selection the
    // user made marks them read as "pref_mark_as_read" says.
    void selection_changed(LUMTableView& table, bool mark_read);
    // Selects and shows the row of the account manager's selected thread when the list's selection is another.
    void show_selected_threads();
    void mark_read_on_select(const std::vector<std::shared_ptr<CVTThread>>& threads);
    std::vector<std::shared_ptr<CVTThread>> threads_of_rows(const RowViews& rows);
    // The sort row `step` rows away from the cell's own; none without a row or outside the list.
    std::shared_ptr<CVTThreadSort> neighbour_thread_sort(const LUMCellView& cell, int step);
};

}  // namespace vantor
