#include "CVTComposerAlertPresenter.h"

#include <gtkmm.h>

#include "Platform/AppKit/WindowSurfaceGuard.h"

namespace vantor {

void CVTComposerAlertPresenter::present(const CVTDraftAlert& alert, std::function<void(int)> answer) {
    guard_window_surfaces();  // the dialog is freed just after it answers
    // The dialog owns itself until it answers: the presenter may be gone by then.
    auto* dialog = new Gtk::MessageDialog(alert.title, false, Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
    dialog->set_secondary_text(alert.text);
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) dialog->add_button(alert.buttons[i], static_cast<int>(i));
    if (!alert.buttons.empty()) dialog->set_default_response(0);
    if (parent_) dialog->set_transient_for(*parent_);
    dialog->signal_response().connect([dialog, answer = std::move(answer)](int response) {
        dialog->hide();
        // Closed without a button (Escape, the window's close): no button's answer, so no "Send Anyway".
        if (answer) answer(response >= 0 ? response : CVTDraftAlertPresenter::closed);
        Glib::signal_idle().connect_once([dialog] { delete dialog; });
    });
    dialog->show();
}

}  // namespace vantor
