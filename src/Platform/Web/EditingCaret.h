#pragma once
#include <glib-object.h>

namespace vantor {

// A page view marks its widget while the caret is in something of its page that takes typing (a text field, an
// editable element), so that a window's key handling can ask any focused widget without knowing about pages.
inline constexpr const char* editing_caret_key = "vantor-caret-in-editable";

inline bool caret_in_editable(gpointer widget) {
    return widget && G_IS_OBJECT(widget) && g_object_get_data(G_OBJECT(widget), editing_caret_key) != nullptr;
}

}  // namespace vantor
