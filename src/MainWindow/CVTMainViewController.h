#pragma once
#include <gtkmm.h>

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

private:
    Gtk::Box root_{Gtk::Orientation::HORIZONTAL};
    bool loaded_ = false;
};

}  // namespace vantor
