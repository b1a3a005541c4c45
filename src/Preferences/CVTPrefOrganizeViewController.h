#pragma once
#include <gtkmm.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVTPrefControls.h"
#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/ObjectStore/Monitors.h"

namespace vantor {

class CVTFolder;

// The Organize pane: one account's labels (every label but the inbox) as the store has them, with their
// colour, name and whether the sidebar shows them. Creating, renaming, recolouring, deleting and refreshing
// ask Gmail, then re-read the account's labels; showing and hiding changes the store only.
class CVTPrefOrganizeViewController : public CVTViewController,
                                      public CVTPrefChooseAccountViewControllerEventProtocol,
                                      public std::enable_shared_from_this<CVTPrefOrganizeViewController> {
public:
    CVTPrefOrganizeViewController();
    ~CVTPrefOrganizeViewController() override;

    OperationQueue op_queue{"organize", 1};
    std::shared_ptr<CVTPrefChooseAccountViewController> choose_account_controller;

    void choose_account_changed(const std::shared_ptr<CVTAccount>& account) override;
    void rename_folder(const std::shared_ptr<CVTFolder>& folder, const std::string& name);
    void change_folder_color(const std::shared_ptr<CVTFolder>& folder, const std::string& hex);
    void change_folder_visibility(const std::shared_ptr<CVTFolder>& folder, bool visible);
    void act_add_folder();
    // Asks first; offered for user labels only.
    void act_remove_folder();
    void act_refresh_folders();
    void select_folder_with_label_id(const std::string& label_id);

    // The labels listed, in list order, and the one selected.
    const std::vector<std::shared_ptr<CVTFolder>>& folders() const { return folders_; }
    std::shared_ptr<CVTFolder> selected_folder() const;
    const std::shared_ptr<CVTAccount>& account() const { return account_; }
    // The menu a right click on a row pops up: the palette for a user label, each item carrying that label and
    // its colour; none for any other row.
    Glib::RefPtr<Gio::MenuModel> menu_for_row(int index) const;

    Gtk::ListBox* list() const { return list_; }
    Gtk::Button* add_button() const { return add_; }
    Gtk::Button* remove_button() const { return remove_; }
    Gtk::Button* refresh_button() const { return refresh_; }
    Gtk::Spinner* progress() const { return progress_; }
    Gtk::PopoverMenu& row_menu() { return row_menu_; }
    // The row widgets of a label: its name field (an entry for user labels), check box and colour well.
    struct Row {
        Gtk::ListBoxRow* row = nullptr;
        Gtk::Editable* name = nullptr;
        Gtk::CheckButton* show = nullptr;
        Gtk::MenuButton* well = nullptr;
    };
    const std::vector<Row>& rows() const { return rows_; }

protected:
    void setup_view() override;

private:
    void show_account(const std::shared_ptr<CVTAccount>& account);
    void reload_rows();
    // Brings the rows up to date without making them anew when the list holds the same labels in the same
    // order; false (nothing changed) otherwise.
    bool update_rows_in_place(const std::vector<std::shared_ptr<CVTFolder>>& folders);
    // Once the rows are laid out: the list scrolled to `value`, then `row` (when given) brought into view.
    void settle_scroll(std::optional<double> value, Gtk::ListBoxRow* row);
    Row make_row(const std::shared_ptr<CVTFolder>& folder);
    void update_remove_button();
    // Pops up the menu of the row at that point of the list; false when it has none.
    bool row_pressed(double x, double y);
    void name_edited(const std::shared_ptr<CVTFolder>& folder, const std::string& text);
    // Runs a Gmail step with the spinner on; errors go to a sheet on the pane's window.
    void run(const CVTBaseOperation::Ptr& op, std::function<void(const CVTBaseOperation::Ptr&)> after = {});
    std::shared_ptr<CVTFolder> folder_with_label_id(const std::string& label_id) const;

    std::shared_ptr<CVTAccount> account_;
    std::shared_ptr<os::ListMonitor<CVTFolder>> monitor_;
    int monitor_token_ = 0;
    std::vector<std::shared_ptr<CVTFolder>> folders_;
    std::vector<Row> rows_;
    Gtk::ListBox* list_ = nullptr;
    Gtk::Button* add_ = nullptr;
    Gtk::Button* remove_ = nullptr;
    Gtk::Button* refresh_ = nullptr;
    Gtk::Spinner* progress_ = nullptr;
    Gtk::PopoverMenu row_menu_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    std::optional<std::string> pending_selection_;  // a created label's id, until the list has it
    std::map<std::string, std::string> renaming_;  // label id: the name last sent
    int running_ = 0;
    bool reloading_ = false;
    guint settle_tick_ = 0;
};

// Whether a folder is one of the user's own labels (the only ones renamed, recoloured or deleted here).
bool is_user_label(const CVTFolder& folder);

}  // namespace vantor
