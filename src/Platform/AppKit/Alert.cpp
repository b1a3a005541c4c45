#include "Alert.h"

#include <gtkmm.h>

namespace vantor {

int run_modal_alert(const std::string& message, const std::string& informative, const std::vector<std::string>& buttons,
                    Gtk::Window* parent) {
    Gtk::MessageDialog dialog(message, false, Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
    dialog.set_secondary_text(informative);
    for (std::size_t i = 0; i < buttons.size(); ++i) dialog.add_button(buttons[i], static_cast<int>(i));
    if (!buttons.empty()) dialog.set_default_response(0);
    if (parent) dialog.set_transient_for(*parent);
    dialog.set_hide_on_close(true);

    // GTK 4 has no blocking run: spin a nested loop until the user answers.
    int answer = 0;
    Glib::RefPtr<Glib::MainLoop> loop = Glib::MainLoop::create();
    dialog.signal_response().connect([&](int response) {
        answer = response >= 0 ? response : 0;  // closing the alert counts as the first button
        loop->quit();
    });
    dialog.show();
    loop->run();
    dialog.hide();
    return answer;
}

}  // namespace vantor
