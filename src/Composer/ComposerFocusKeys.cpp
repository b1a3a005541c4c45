/*
 * Moves the keyboard focus between the subject field and the message body, with Tab going forward
 * and Shift+Tab back, through one capture-phase key controller on each widget.
 */
#include "ComposerFocusKeys.h"

namespace vantor {

namespace {

// Caps Lock and Num Lock are not in this mask, so Tab still matches while either is on.
const Gdk::ModifierType held_modifiers = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK |
                                         Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK;

// Counts focus on a descendant too; an area outside a window has no root and gives false.
bool has_focus_within(Gtk::Widget& area) {
    auto* window = dynamic_cast<Gtk::Window*>(area.get_root());
    auto* focus = window ? window->get_focus() : nullptr;
    return focus && (focus == &area || focus->is_ancestor(area));
}

}  // namespace

// The backward handler keeps references to both widgets, so the subject must live as long as the
// body can receive keys.
void install_composer_focus_keys(Gtk::Entry& subject, Gtk::Widget& body, std::function<void()> focus_body) {
    auto forward = Gtk::EventControllerKey::create();
    forward->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    forward->signal_key_pressed().connect(
        [focus_body = std::move(focus_body)](guint keyval, guint, Gdk::ModifierType state) {
            if ((keyval != GDK_KEY_Tab && keyval != GDK_KEY_KP_Tab) || (state & held_modifiers) != Gdk::ModifierType{})
                return false;
            focus_body();
            return true;
        },
        false);
    subject.add_controller(forward);

    auto backward = Gtk::EventControllerKey::create();
    backward->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    backward->signal_key_pressed().connect(
        [&subject, &body](guint keyval, guint, Gdk::ModifierType state) {
            // Shift+Tab can arrive as ISO_Left_Tab or as Tab with Shift held; Ctrl+Shift+Tab fails
            // the equality and passes on.
            const bool shift_tab = (keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_Tab) &&
                                   (state & held_modifiers) == Gdk::ModifierType::SHIFT_MASK;
            if (!shift_tab || !has_focus_within(body)) return false;
            subject.grab_focus();
            return true;
        },
        false);
    body.add_controller(backward);
}

}  // namespace vantor
