#pragma once
#include <gtkmm.h>

namespace vantor {

// A composer window's copy of the application's menu bar. Its menus' items are the costliest widgets of a new
// composer window (every command and every folder of Label... and Move To...), so the bar first shows the menus'
// titles alone, which look the same, and takes the items a moment after the composer's page is ready to be typed
// in, or as soon as the user goes to the bar (F10, Alt or a click on it), whichever comes first.
class ComposerMenuBar {
public:
    explicit ComposerMenuBar(Glib::RefPtr<Gio::MenuModel> menus);
    Gtk::PopoverMenuBar& widget() { return *bar_; }
    // Gives the bar its menus' items; once only.
    void fill();
    bool filled() const { return !menus_; }
    // Fills the bar before the window's keys or a press on the bar can open a menu still empty.
    void fill_before_use(Gtk::Window& window);

private:
    Gtk::PopoverMenuBar* bar_;
    Glib::RefPtr<Gio::MenuModel> menus_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantor
