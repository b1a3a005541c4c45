#pragma once
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <vector>

#include "CVTPrefAccountViewController.h"
#include "ViewKit/Base/CVTViewController.h"

namespace vantor {

class CVTAccount;

// The account detail sheet: the account's name and picture to change, its address, and the Google page of
// its permissions. Save hands the edit to its delegate (the Accounts pane), which stores it; the sheet writes
// nothing itself.
class CVTPrefAccountDetailViewController : public CVTViewController,
                                           public std::enable_shared_from_this<CVTPrefAccountDetailViewController> {
public:
    CVTPrefAccountDetailViewController();

    std::shared_ptr<CVTAccount> account;
    bool updated_image = false;
    std::weak_ptr<CVTPrefAccountDetailViewControllerProtocol> account_detail_delegatex;
    // Told when the sheet should close (saved or cancelled).
    std::function<void()> on_close;

    // Takes the picture from a file: the middle square scaled to 256 × 256; false for a file that is no image.
    bool take_picture(const std::string& file);
    void save();
    void cancel();

    Gtk::Entry* name_edit() const { return name_edit_; }
    Gtk::Button* image_button() const { return image_btn_; }
    Gtk::Button* save_button() const { return save_btn_; }
    Gtk::Button* cancel_button() const { return cancel_btn_; }
    const std::optional<std::vector<std::uint8_t>>& picture() const { return picture_; }

protected:
    void setup_view() override;

private:
    void choose_picture();
    void show_picture(const std::optional<std::vector<std::uint8_t>>& png);

    Gtk::Button* image_btn_ = nullptr;
    Gtk::Picture* image_ = nullptr;
    Gtk::Entry* name_edit_ = nullptr;
    Gtk::Button* save_btn_ = nullptr;
    Gtk::Button* cancel_btn_ = nullptr;
    std::optional<std::vector<std::uint8_t>> picture_;
    Glib::RefPtr<Gtk::FileChooserNative> chooser_;
};

}  // namespace vantor
