#pragma once
#include <string>

namespace Gtk {
class Window;
}

namespace vantor {

// A window's size kept in the user defaults under a frame key ("main_window" ...), as "x y width height".
struct WindowFrame {
    int x = 0, y = 0, width = 0, height = 0;

    static WindowFrame frame_for_key(const std::string& key, int default_width, int default_height);
    void save(const std::string& key) const;
    static std::string to_text(const WindowFrame& frame);
    static bool from_text(const std::string& text, WindowFrame& frame);
};

// Applies the stored frame to the window and stores its size again whenever it changes.
void restore_and_track_frame(Gtk::Window& window, const std::string& key, int default_width, int default_height);

}  // namespace vantor
