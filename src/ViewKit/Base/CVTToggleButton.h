#pragma once
#include <gtkmm.h>

namespace vantor {

// A button showing one picture per state: -1 mixed, 0 off, 1 on.
class CVTToggleButton : public Gtk::Button {
public:
    Glib::RefPtr<Gdk::Paintable> on_image, off_image, mixed_image;

    int state() const { return state_; }
    void set_state(int state) {
        state_ = state;
        update_image();
    }
    Glib::RefPtr<Gdk::Paintable> shown_image() const { return shown_; }

private:
    void update_image() {
        Glib::RefPtr<Gdk::Paintable> next;
        switch (state_) {
            case -1: next = mixed_image; break;
            case 0: next = off_image; break;
            case 1: next = on_image; break;
            default: return;  // any other state keeps the picture
        }
        shown_ = next;
        auto* picture = Gtk::make_managed<Gtk::Picture>();
        picture->set_paintable(next);
        set_child(*picture);
    }
    int state_ = 0;
    Glib::RefPtr<Gdk::Paintable> shown_;
};

}  // namespace vantor
