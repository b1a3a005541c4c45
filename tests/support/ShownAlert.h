#pragma once
// The text of the message dialog the program shows, read and then dismissed.
#include <gtkmm.h>

#include <chrono>
#include <string>

#include "Platform/Foundation/MainQueue.h"

namespace vantor::test {

// The text and secondary text (one line each) of the first shown message dialog, which is then answered with
// OK; empty when none came within the wait.
inline std::string take_shown_alert(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    std::string said;
    main_queue::spin_until([&] {
        for (auto* window : Gtk::Window::list_toplevels()) {
            auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window);
            if (!dialog || !dialog->get_visible()) continue;
            said = dialog->property_text().get_value() + "\n" + dialog->property_secondary_text().get_value();
            dialog->response(Gtk::ResponseType::OK);
            return true;
        }
        return false;
    }, wait);
    return said;
}

}  // namespace vantor::test
