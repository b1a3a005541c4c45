#include "CVTWindowState.h"

#include <gtkmm.h>

#include <sstream>

#include "Platform/Foundation/Log.h"
#include "Core/Utilities/TypeNames.h"
#include "Platform/Foundation/UserDefaults.h"

namespace vantor {

std::string CVTWindowFrame::to_text(const CVTWindowFrame& frame) {
    return std::to_string(frame.x) + " " + std::to_string(frame.y) + " " + std::to_string(frame.width) + " " +
           std::to_string(frame.height);
}

bool CVTWindowFrame::from_text(const std::string& text, CVTWindowFrame& frame) {
    std::istringstream in(text);
    CVTWindowFrame parsed;
    if (!(in >> parsed.x >> parsed.y >> parsed.width >> parsed.height)) return false;
    // A hand-edited or damaged value must not give an unusable window.
    if (parsed.width < 100 || parsed.height < 100 || parsed.width > 20000 || parsed.height > 20000) return false;
    frame = parsed;
    return true;
}

CVTWindowFrame CVTWindowState::frame_for_key(const std::optional<std::string>& key, int width, int height) {
    CVTWindowFrame frame{0, 0, width, height};
    if (key) {
        auto text = UserDefaults::standard().string_for_key(*key);
        if (text && !text->empty() && CVTWindowFrame::from_text(*text, frame)) return frame;
    }
    auto display = Gdk::Display::get_default();
    auto monitors = display ? display->get_monitors() : nullptr;
    if (monitors && monitors->get_n_items() > 0) {
        auto monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(0));
        Gdk::Rectangle area;
        if (monitor) monitor->get_geometry(area);
        frame.x = area.get_width() / 2 - width / 2;
        frame.y = area.get_height() / 2 - height / 2;
    }
    return frame;
}

CVTWindowState::CVTWindowState(Gtk::Window& window, std::string key) : window_(window), key_(std::move(key)) {}

CVTWindowState::~CVTWindowState() {
    stop_observing();
    log_verbose("deinit " + object_description(this, typeid(*this)));
}

void CVTWindowState::save() const {
    // The default size follows the user's resizing and, unlike the allocation, excludes the decorations,
    // so restoring it gives the same window again.
    int width = 0, height = 0;
    window_.get_default_size(width, height);
    if (width <= 0 || height <= 0) return;
    auto text = CVTWindowFrame::to_text({0, 0, width, height});
    auto& defaults = UserDefaults::standard();
    if (defaults.string_for_key(key_) == text) return;
    defaults.set(key_, text);
    defaults.synchronize();
}

void CVTWindowState::start_observing() {
    stop_observing();
    observer_width_ = window_.property_default_width().signal_changed().connect([this] { save(); });
    observer_height_ = window_.property_default_height().signal_changed().connect([this] { save(); });
    // A window hides when it closes; from then on its size is no longer recorded.
    observer_close_ = window_.signal_hide().connect([this] { stop_observing(); });
}

void CVTWindowState::stop_observing() {
    observer_width_.disconnect();
    observer_height_.disconnect();
    observer_close_.disconnect();
}

}  // namespace vantor
