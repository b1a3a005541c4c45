#pragma once
#include <gtkmm.h>

#include <functional>

namespace vantor {

// Shows the new-mail mark on the window: under X11, while the mark is set and the application is not in front,
// the window asks for attention (its urgency hint), and it stops asking when the mark is cleared (the
// application became active). Other display servers leave the mark to the dock. The window outlives the
// registration; stop_new_mail_attention() ends it.
void show_new_mail_attention(Gtk::Window& window, std::function<bool()> application_active);
void stop_new_mail_attention();

}  // namespace vantor
