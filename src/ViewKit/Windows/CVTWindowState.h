#pragma once
#include <sigc++/connection.h>

#include <optional>
#include <string>

#include "ViewKit/Windows/WindowPlace.h"

namespace Gtk {
class Window;
}

namespace vantor {

// A window's frame kept in the user defaults under a frame key ("main_window", "preference_framex" ...), as
// "x y width height" where the window's place is known (X11), else "width height". Without a stored place
// the origin is only the centred one a new window would ask for.
struct CVTWindowFrame {
    int x = 0, y = 0, width = 0, height = 0;
    // Whether x and y are where the window was, as stored.
    bool placed = false;

    static std::string to_text(const CVTWindowFrame& frame);
    static bool from_text(const std::string& text, CVTWindowFrame& frame);
    bool operator==(const CVTWindowFrame&) const = default;
};

// Records one window's size, and under X11 its place, under its key from start_observing until the window
// first closes (hides).
class CVTWindowState {
public:
    // The frame stored under the key; else the size centred on the first monitor (origin 0,0 without one).
    static CVTWindowFrame frame_for_key(const std::optional<std::string>& key, int width, int height);

    CVTWindowState(Gtk::Window& window, std::string key);
    ~CVTWindowState();
    CVTWindowState(const CVTWindowState&) = delete;
    CVTWindowState& operator=(const CVTWindowState&) = delete;

    void start_observing();
    void stop_observing();
    // Writes the window's frame when it differs from the stored text; a place that cannot be read now keeps
    // the stored one.
    void save() const;
    // Under X11, puts the window at its stored place once it maps, when that lies on a monitor, and past any
    // window of the application already there (place_window).
    void place_as_stored();
    const std::string& pref_window_frame() const { return key_; }

private:
    Gtk::Window& window_;
    std::string key_;
    sigc::connection observer_width_, observer_height_, observer_close_;
    X11MoveWatch observer_move_;
    sigc::connection pending_move_save_;
};

}  // namespace vantor
