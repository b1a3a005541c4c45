#pragma once
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Accounts/Manager/CVTAccountManager.h"
#include "CVTAccountReorder.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/ObjectStore/Monitors.h"
#include "ViewKit/Base/CVTViewController.h"

namespace vantor {

class CVTPrefAccountDetailViewControllerProtocol {
public:
    virtual ~CVTPrefAccountDetailViewControllerProtocol() = default;
    virtual void save_account_detail(const CVTAccountDetailUpdate& update) = 0;
};

// The Accounts pane: the real accounts (enabled or not, never the unified one or an alias) in their order,
// with picture and address. Adds through the sign-in, removes after asking, edits name and picture in the
// detail sheet, and reorders by dragging a row; each change posts "pref_ordigno".
class CVTPrefAccountViewController : public CVTViewController,
                                     public CVTPrefAccountDetailViewControllerProtocol,
                                     public std::enable_shared_from_this<CVTPrefAccountViewController> {
public:
    CVTPrefAccountViewController();
    ~CVTPrefAccountViewController() override;

    OperationQueue pref_acc_queue{"pref_acc_queue", 1};

    void add_account();
    // Asks first, then removes with a waiting sheet.
    void remove_account();
    void edit_account();
    void save_account_detail(const CVTAccountDetailUpdate& update) override;
    void update_buttons();
    // Drops the dragged rows before row `drop_row`; false when nothing moved.
    bool accept_drop(const std::vector<CVTAccountMove>& moves, long long drop_row);

    const std::vector<std::shared_ptr<CVTAccount>>& accounts() const { return accounts_; }
    std::shared_ptr<CVTAccount> selected_account() const;
    Gtk::ListBox* list() const { return list_; }
    Gtk::Button* add_button() const { return add_; }
    Gtk::Button* remove_button() const { return btn_del_; }
    Gtk::Button* edit_button() const { return btn_edit_; }
    // The detail sheet while it is open.
    std::shared_ptr<CVTViewController> detail() const { return detail_; }

protected:
    void setup_view() override;

private:
    void reload_keeping_selection();
    Gtk::ListBoxRow* make_row(const std::shared_ptr<CVTAccount>& account, size_t index);
    void present_error(const CVTError& error);

    std::shared_ptr<os::ListMonitor<CVTAccount>> monitor_;
    int monitor_token_ = 0;
    std::vector<std::shared_ptr<CVTAccount>> accounts_;
    Gtk::ListBox* list_ = nullptr;
    Gtk::Button* add_ = nullptr;
    Gtk::Button* btn_del_ = nullptr;
    Gtk::Button* btn_edit_ = nullptr;
    std::optional<CVTAccountMove> dragging_;
    std::shared_ptr<CVTViewController> detail_;
    std::unique_ptr<Gtk::Window> detail_window_;
};

// The picture as the account keeps it: the middle square of the image, scaled to 256 × 256, as PNG; nothing
// when the file is no readable image.
std::optional<std::vector<std::uint8_t>> account_picture_png(const std::string& file);

}  // namespace vantor
