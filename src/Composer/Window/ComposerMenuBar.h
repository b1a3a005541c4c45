#pragma once
#include <gtkmm.h>

namespace vantor {

// A composer window's copy of the application's menu bar. Its menus' items are the costliest widgets of a new
// composer window (every command and every folder of Label... and Move To...), so the bar first shows the menus'
// titles alone, which look the same, and takes the items once the composer's page is ready to be typed in.
class ComposerMenuBar {
public:
    explicit ComposerMenuBar(Glib::RefPtr<Gio::MenuModel> menus);
    Gtk::PopoverMenuBar& widget() { return *bar_; }
    // Gives the bar its menus' items; once only.
    void fill();
    bool filled() const { return !menus_; }

private:
    Gtk::PopoverMenuBar* bar_;
    Glib::RefPtr<Gio::MenuModel> menus_;
};

}  // namespace vantor
