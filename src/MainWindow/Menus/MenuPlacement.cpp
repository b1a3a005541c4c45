#include "MenuPlacement.h"

#include <algorithm>

namespace vantor {

namespace {

// The room a popover's own frame (its border and padding) takes beyond its menu, and what it keeps from the edge.
constexpr int frame_room = 32;
constexpr int edge_gap = 4;

void limit_menu_height(Gtk::Widget& widget, int height) {
    if (auto* scrolled = dynamic_cast<Gtk::ScrolledWindow*>(&widget)) {
        scrolled->set_max_content_height(height);
        scrolled->set_propagate_natural_height(true);
    }
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) limit_menu_height(*child, height);
}

}  // namespace

void place_inside_window(Gtk::Popover& popover, Gtk::Widget& parent, const Gdk::Rectangle& area) {
    popover.set_pointing_to(area);
    auto* root = dynamic_cast<Gtk::Widget*>(parent.get_root());
    double top = area.get_y();
    double unused_x = 0;
    int window_height = root ? root->get_height() : 0;
    if (!root || !parent.translate_coordinates(*root, area.get_x(), area.get_y(), unused_x, top) || window_height <= 0) {
        popover.set_position(Gtk::PositionType::BOTTOM);
        return;
    }
    int below = window_height - int(top) - area.get_height() - edge_gap;
    int above = int(top) - edge_gap;
    int minimum = 0, natural = 0, minimum_baseline = 0, natural_baseline = 0;
    // The popover measures nothing while it is hidden: its menu tells what it needs, the frame added.
    if (auto* menu = popover.get_child()) {
        menu->measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, minimum_baseline, natural_baseline);
    }
    natural += frame_room;
    bool downward = natural <= below || (natural > above && below >= above);
    popover.set_position(downward ? Gtk::PositionType::BOTTOM : Gtk::PositionType::TOP);
    int room = downward ? below : above;
    if (natural > room) limit_menu_height(popover, std::max(room - frame_room, 40));
}

}  // namespace vantor
