/*
 * Keeps a window's size across runs as text in the user defaults. The stored text is checked
 * before the window gets its default size, and handlers write the size back when the window hides
 * or is asked to close. Tracking stores the position as 0 0, and nothing here applies it.
 */
#include "WindowFrame.h"

#include <gtkmm.h>

#include <sstream>

#include "Platform/Foundation/UserDefaults.h"

namespace vantor {

std::string WindowFrame::to_text(const WindowFrame& frame) {
    return std::to_string(frame.x) + " " + std::to_string(frame.y) + " " + std::to_string(frame.width) + " " +
           std::to_string(frame.height);
}

// Sides from 100 to 20000 pass: "0 0 1200 800" is taken, while "0 0 80 600" and the incomplete "0
// 0 1200" are refused and leave the caller's frame as it was.
bool WindowFrame::from_text(const std::string& text, WindowFrame& frame) {
    std::istringstream in(text);
    WindowFrame parsed;
    if (!(in >> parsed.x >> parsed.y >> parsed.width >> parsed.height)) return false;
    if (parsed.width < 100 || parsed.height < 100 || parsed.width > 20000 || parsed.height > 20000) return false;
    frame = parsed;
    return true;
}

WindowFrame WindowFrame::frame_for_key(const std::string& key, int default_width, int default_height) {
    WindowFrame frame{0, 0, default_width, default_height};
    // A refused text leaves the default size standing, so the result needs no check.
    if (auto text = UserDefaults::standard().string_for_key(key)) from_text(*text, frame);
    return frame;
}

void WindowFrame::save(const std::string& key) const {
    auto& defaults = UserDefaults::standard();
    defaults.set(key, to_text(*this));
    defaults.synchronize();
}

void restore_and_track_frame(Gtk::Window& window, const std::string& key, int default_width, int default_height) {
    auto frame = WindowFrame::frame_for_key(key, default_width, default_height);
    window.set_default_size(frame.width, frame.height);
    // GTK 4 has no window position; the size is what we keep, saved when the window is closed or hidden.
    window.signal_hide().connect([&window, key] {
        if (window.get_width() > 0) WindowFrame{0, 0, window.get_width(), window.get_height()}.save(key);
    });
    // Connected ahead of the default handler, while the window still has its size; returning false
    // lets the close go on.
    window.signal_close_request().connect(
        [&window, key] {
            WindowFrame{0, 0, window.get_width(), window.get_height()}.save(key);
            return false;
        },
        false);
}

}  // namespace vantor
