#pragma once

namespace vantor {

// The key that takes the keyboard to a window's toolbar, as the Edit menu shows it, and the window action
// ("win." + the name) that a window with such a toolbar offers.
inline constexpr const char* toolbar_key_accel = "<Alt>F10";
inline constexpr const char* toolbar_key_action = "focus-toolbar";

}  // namespace vantor
