/*
 * Keeps a window's size between runs as text in the user defaults. frame_for_key gives the size to
 * open with, and start_observing hooks hide and close so that save writes the current one back.
 * The range is checked on reading, so a stored size that from_text refuses gives way to the
 * caller's.
 */
#include "CVTWindowState.h"

#include <gtkmm.h>

#include <sstream>

#include "Platform/Foundation/UserDefaults.h"

namespace vantor {

std::string CVTWindowFrame::to_text(const CVTWindowFrame& frame) {
    return std::to_string(frame.x) + " " + std::to_string(frame.y) + " " + std::to_string(frame.width) + " " +
           std::to_string(frame.height);
}

// Writes frame only once all four numbers have parsed and both sides lie within 100 to 20000, so a
// failure leaves the caller's values alone: "0 0 560 460" is taken, "0 0 90 460" is refused.
bool CVTWindowFrame::from_text(const std::string& text, CVTWindowFrame& frame) {
    std::istringstream in(text);
    CVTWindowFrame parsed;
    if (!(in >> parsed.x >> parsed.y >> parsed.width >> parsed.height)) return false;
    if (parsed.width < 100 || parsed.height < 100 || parsed.width > 20000 || parsed.height > 20000) return false;
    frame = parsed;
    return true;
}

CVTWindowFrame CVTWindowState::frame_for_key(const std::string& key, int width, int height) {
    CVTWindowFrame frame{0, 0, width, height};
    if (auto text = UserDefaults::standard().string_for_key(key)) CVTWindowFrame::from_text(*text, frame);
    return frame;
}

CVTWindowState::CVTWindowState(Gtk::Window& window, std::string key) : window_(window), key_(std::move(key)) {}

void CVTWindowState::save() const {
    // The default size follows the user's resizing and, unlike the allocation, excludes the decorations,
    // so restoring it gives the same window again.
    int width = 0, height = 0;
    window_.get_default_size(width, height);
    // An unset default size is not positive, and writing it would replace a usable stored frame.
    if (width <= 0 || height <= 0) return;
    auto& defaults = UserDefaults::standard();
    defaults.set(key_, CVTWindowFrame::to_text({0, 0, width, height}));
    defaults.synchronize();
}

void CVTWindowState::start_observing() {
    window_.signal_hide().connect([this] { save(); });
    window_.signal_close_request().connect(
        [this] {
            save();
            return false;
        },
        false);
}

}  // namespace vantor
