#include "CVTErrorUtility.h"

#include <gtkmm.h>

#include "Core/Errors/ErrorPresentation.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor {

void CVTErrorUtility::show_error(const CVTError& error, Gtk::Window* window) {
    auto content = error_alert_content(error);
    main_queue::async([content, window] {
        Gtk::Window* parent = (window && window->get_visible()) ? window : nullptr;
        auto* dialog = new Gtk::MessageDialog(content.localized_description, false, Gtk::MessageType::WARNING,
                                              Gtk::ButtonsType::OK, true);
        dialog->set_secondary_text(content.recovery_suggestion);
        if (parent) {
            dialog->set_transient_for(*parent);  // a sheet on that window
            dialog->set_modal(true);
        } else {
            dialog->set_modal(true);  // application-modal: stays until dismissed
        }
        dialog->signal_response().connect([dialog](int) {
            dialog->hide();
            main_queue::async([dialog] { delete dialog; });  // not from inside its own signal
        });
        dialog->show();
    });
}

}  // namespace vantor
