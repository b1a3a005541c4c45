#pragma once
#include <string>

namespace Gtk {
class Window;
}

namespace vantor {

// A window's frame kept in the user defaults under a frame key ("main_window", "preference_framex" ...), as
// "x y width height". GTK 4 does not place windows, so the size is what is restored.
struct CVTWindowFrame {
    int x = 0, y = 0, width = 0, height = 0;

    static std::string to_text(const CVTWindowFrame& frame);
    static bool from_text(const std::string& text, CVTWindowFrame& frame);
};

class CVTWindowState {
public:
    // The frame stored under the key, else the given size.
    static CVTWindowFrame frame_for_key(const std::string& key, int width, int height);

    CVTWindowState(Gtk::Window& window, std::string key);
    // Saves the window's size under the key when it is hidden or closed, and now.
    void start_observing();
    void save() const;

private:
    Gtk::Window& window_;
    std::string key_;
};

}  // namespace vantor
