#pragma once
#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace vantor {

// What a drawn view is to a screen reader. A view with the role none is not shown itself (its sublayers may be);
// a view with a role stands for everything drawn inside it.
struct LUMAccessibleInfo {
    GtkAccessibleRole role = GTK_ACCESSIBLE_ROLE_NONE;
    std::string label;
    bool selected = false;
    // The row the keyboard is on: its host's description reads it.
    bool current = false;
    bool disabled = false;
    std::optional<bool> pressed;
    bool has_popup = false;
    friend bool operator==(const LUMAccessibleInfo&, const LUMAccessibleInfo&) = default;
};

}  // namespace vantor
