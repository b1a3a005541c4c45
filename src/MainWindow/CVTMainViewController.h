#pragma once
#include <gtkmm.h>

#include "Accounts/Services/CVTAccountsHooks.h"
#include "Platform/Foundation/OperationQueue.h"

namespace vantor {

// The root of the main window's content. The sidebar, message list and detail view come with the main
// window; until then the content is an empty pane.
class CVTMainViewController {
public:
    CVTMainViewController();
    Gtk::Widget& view() { return root_; }
    // Finishes loading the interface once start-up is done.
    void post_load_interface();
    bool interface_loaded() const { return loaded_; }

    // The selection entry point of a clicked notification: its message's account, then its thread, become the
    // selection that the message list and the reader follow.
    void show_select_message(const CVTShowMessageRequest& request);
    OperationQueue interface_queue{"interface_queue", 1};

private:
    Gtk::Box root_{Gtk::Orientation::HORIZONTAL};
    bool loaded_ = false;
};

}  // namespace vantor
