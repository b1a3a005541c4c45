#pragma once
#include <string>
#include <vector>

namespace Gtk {
class Window;
}

namespace vantor {

// A warning alert that blocks until the user picks a button; returns the index of that button (the first
// button is the default). With a parent it is attached to that window, otherwise it is application-modal.
int run_modal_alert(const std::string& message, const std::string& informative, const std::vector<std::string>& buttons,
                    Gtk::Window* parent = nullptr);

}  // namespace vantor
