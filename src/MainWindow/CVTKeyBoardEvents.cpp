#include "CVTKeyBoardEvents.h"

#include "Core/Singletons/Log.h"

namespace vantor {

void CVTKeyBoardEvents::start_monitoring(Gtk::Window& window) {
    if (key_monitor_) return;
    key_monitor_ = Gtk::EventControllerKey::create();
    key_monitor_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    key_monitor_->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) { return handle_key_down(keyval, state); }, false);
    window.add_controller(key_monitor_);
    log_verbose("single-key shortcuts not available: no shortcut is mapped yet, every key goes to the window");
}

bool CVTKeyBoardEvents::handle_key_down(guint, Gdk::ModifierType) { return false; }

}  // namespace vantor
