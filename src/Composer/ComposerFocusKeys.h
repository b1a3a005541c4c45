#pragma once
#include <gtkmm.h>

#include <functional>

namespace vantor {

// The composer's keyboard path between its rows and its body. Tab from the subject goes into the body, past
// the formatting toolbar above it (which its own key, shown in the Edit menu, reaches), so what is typed next
// lands in the body; Shift+Tab from the body comes back to the subject. Both keys are taken in the capture
// phase: the page would otherwise move the keyboard to the toolbar.
void install_composer_focus_keys(Gtk::Entry& subject, Gtk::Widget& body, std::function<void()> focus_body);

}  // namespace vantor
