#pragma once
#include <gtkmm.h>

#include <memory>

#include "Accounts/Services/CVTAccountsHooks.h"
#include "ViewKit/Windows/CVTWaitingViewController.h"
#include "Platform/Foundation/OperationQueue.h"

namespace vantor {

class CVTFolderViewController;
class CVTMessageViewController;

// The root of the main window's content: the sidebar, the message list and the reader side by side. The
// dividers do not move: the sidebar keeps between 216 and 250 points, the list 380, and the reader takes the
// rest (at least 400). The reader's pane is the reader when one is installed, otherwise the waiting view.
class CVTMainViewController {
public:
    CVTMainViewController();
    ~CVTMainViewController();
    Gtk::Widget& view() { return root_; }
    // Finishes loading the interface once start-up is done: the reader, the sidebar, then the list.
    void post_load_interface();
    bool interface_loaded() const { return loaded_; }

    // The selection entry point of a clicked notification: its message's account, then its thread, become the
    // selection that the message list and the reader follow.
    void show_select_message(const CVTShowMessageRequest& request);
    OperationQueue interface_queue{"interface_queue", 1};

    const double min_left_size = 216.0;
    const double max_left_size = 250.0;
    const double min_center_size = 380.0;
    const double max_center_size = 380.0;
    const double min_detail_size = 400.0;
    const double max_detail_size = 10000.0;
    std::shared_ptr<CVTFolderViewController> folder_view_controller;
    std::shared_ptr<CVTMessageViewController> message_view_controller;
    std::unique_ptr<CVTWaitingViewController> detail_view_controller;
    std::shared_ptr<Gtk::Widget> reader_pane_;

private:
    Gtk::Box root_{Gtk::Orientation::HORIZONTAL};
    bool loaded_ = false;
    // The list keeps the keys: a window whose focus goes nowhere (a pane rebuilt under it) gives it back.
    sigc::connection focus_watch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    void focus_list_if_unfocused();

    void setup_interface();
};

}  // namespace vantor
