#pragma once
// What the preferences' interface tests share: finding the buttons of a shown alert and choosing a pop-up's entry.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <functional>
#include <string>

#include "MenuWidgets.h"
#include "Platform/Foundation/MainQueue.h"
#include "Preferences/CVTPrefControls.h"

namespace vantor::test {

// The shown message dialog's button with that label, once there is one laid out (null after ten seconds): an
// alert just mapped may not have given its buttons their places yet, and a click there meets no button.
inline Gtk::Button* alert_button(const std::string& label) {
    Gtk::Button* found = nullptr;
    std::function<Gtk::Button*(Gtk::Widget&)> search = [&](Gtk::Widget& w) -> Gtk::Button* {
        if (auto* b = dynamic_cast<Gtk::Button*>(&w);
            b && std::string(b->get_label()) == label && b->get_mapped() && b->get_width() > 0)
            return b;
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling())
            if (auto* r = search(*c)) return r;
        return nullptr;
    };
    main_queue::spin_until(
        [&] {
            for (auto* window : Gtk::Window::list_toplevels()) {
                if (window->get_mapped() && GTK_IS_MESSAGE_DIALOG(window->gobj()) && (found = search(*window))) return true;
            }
            return false;
        },
        std::chrono::seconds(10));
    return found;
}

// Opens the pop-up with a real click and chooses the entry with another.
inline bool choose(CVTPrefPopUpButton& pop_up, const std::string& title) {
    using namespace std::chrono_literals;
    // A pane just switched to is laid out at the next frame.
    if (!main_queue::spin_until([&] { return pop_up.get_width() > 0; }, 10s)) return false;
    click_middle(GTK_WIDGET(pop_up.gobj()));
    auto* popover = pop_up.get_popover();
    if (!main_queue::spin_until([&] { return popover && popover->get_mapped(); }, 10s)) {
        ADD_FAILURE() << "the menu of " << pop_up.get_label() << " did not open";
        return false;
    }
    GtkWidget* item = still_menu_item(GTK_WIDGET(popover->gobj()), title, 10s);
    if (!item) {
        ADD_FAILURE() << "no item " << title;
        return false;
    }
    click_middle(item);
    return main_queue::spin_until([&] { return !popover->get_mapped(); }, 10s);
}

}  // namespace vantor::test
