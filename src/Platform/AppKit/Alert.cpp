#include "Alert.h"

#include <gtkmm.h>

#include <memory>

#include "WindowSurfaceGuard.h"

namespace vantor {

void show_alert(const std::string& message, const std::string& informative, const std::vector<std::string>& buttons,
                Gtk::Window* parent, std::function<void(int)> answered) {
    guard_window_surfaces();  // the dialog is freed just after it answers
    auto* dialog = new Gtk::MessageDialog(message, false, Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
    dialog->set_secondary_text(informative);
    for (std::size_t i = 0; i < buttons.size(); ++i) dialog->add_button(buttons[i], static_cast<int>(i));
    if (!buttons.empty()) dialog->set_default_response(0);
    if (parent) dialog->set_transient_for(*parent);
    dialog->set_hide_on_close(true);
    dialog->signal_response().connect([dialog, answered = std::move(answered), done = false](int response) mutable {
        if (done) return;
        done = true;
        dialog->hide();
        // The dialog goes once its signal has returned.
        Glib::signal_idle().connect_once([dialog] { delete dialog; });
        if (answered) answered(response >= 0 ? response : 0);  // closing the alert counts as the first button
    });
    dialog->show();
}

int run_modal_alert(const std::string& message, const std::string& informative, const std::vector<std::string>& buttons,
                    Gtk::Window* parent) {
    // GTK 4 has no blocking run: spin a nested loop until the user answers.
    int answer = 0;
    Glib::RefPtr<Glib::MainLoop> loop = Glib::MainLoop::create();
    show_alert(message, informative, buttons, parent, [&answer, loop](int chosen) {
        answer = chosen;
        loop->quit();
    });
    loop->run();
    return answer;
}

}  // namespace vantor
