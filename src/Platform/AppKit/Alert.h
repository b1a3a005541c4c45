#pragma once
#include <functional>
#include <string>
#include <vector>

namespace Gtk {
class Window;
}

namespace vantor {

// A warning alert that answers later: `answered` gets the index of the button the user picked (closing the alert
// counts as the first button, which is the default). With a parent it is attached to that window, otherwise it
// is application-modal. The alert owns itself until it is answered.
void show_alert(const std::string& message, const std::string& informative, const std::vector<std::string>& buttons,
                Gtk::Window* parent, std::function<void(int)> answered);

// The same alert, blocking until the user picks a button; returns its index.
int run_modal_alert(const std::string& message, const std::string& informative, const std::vector<std::string>& buttons,
                    Gtk::Window* parent = nullptr);

}  // namespace vantor
