/*
 * Turns window frames into text and back, and keeps one window's frame current in the user
 * defaults. While observing, a size change saves at once and a move saves after a pause, both
 * through `save`, which writes only when the text differs. Reading goes through `frame_for_key`,
 * which checks and fits the stored frame or falls back to a centred one.
 */
#include "CVTWindowState.h"

#include <gtkmm.h>

#include <sstream>
#include <tuple>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "Core/Utilities/TypeNames.h"
#include "Platform/Foundation/UserDefaults.h"

namespace vantor {

// A placed frame at 10, 20 of 800 by 600 becomes "10 20 800 600"; without a place it is "800 600".
std::string CVTWindowFrame::to_text(const CVTWindowFrame& frame) {
    auto size = std::to_string(frame.width) + " " + std::to_string(frame.height);
    return frame.placed ? std::to_string(frame.x) + " " + std::to_string(frame.y) + " " + size : size;
}

// Leaves `frame` untouched on failure, so callers can fill it with defaults beforehand.
bool CVTWindowFrame::from_text(const std::string& text, CVTWindowFrame& frame) {
    std::istringstream in(text);
    std::vector<int> numbers;
    // Stops at a fifth number, which is enough to make the count wrong without reading on.
    for (int n = 0; numbers.size() < 5 && in >> n;) numbers.push_back(n);
    // Text such as "800 600 abc" stops the reading before the end and is refused.
    if (!in.eof() || (numbers.size() != 2 && numbers.size() != 4)) return false;
    CVTWindowFrame parsed;
    parsed.placed = numbers.size() == 4;
    if (parsed.placed) {
        parsed.x = numbers[0];
        parsed.y = numbers[1];
    }
    // The size is the last pair in both forms, so counting from the end serves two numbers as well
    // as four.
    parsed.width = numbers[numbers.size() - 2];
    parsed.height = numbers.back();
    // A hand-edited or damaged value must not give an unusable window.
    if (parsed.width < 100 || parsed.height < 100 || parsed.width > 20000 || parsed.height > 20000) return false;
    frame = parsed;
    return true;
}

CVTWindowFrame CVTWindowState::frame_for_key(const std::optional<std::string>& key, int width, int height) {
    // Starts as the caller's size. A valid stored size without a place replaces it and falls
    // through to the centring below; text that does not parse leaves it as it is.
    CVTWindowFrame frame{0, 0, width, height};
    if (key) {
        auto text = UserDefaults::standard().string_for_key(*key);
        // A stored size without its place opens centred. A size from a larger screen shrinks to this one.
        if (text && !text->empty() && CVTWindowFrame::from_text(*text, frame) && frame.placed) {
            std::tie(frame.width, frame.height) = fit_to_screen(frame.width, frame.height);
            return frame;
        }
    }
    std::tie(frame.width, frame.height) = fit_to_screen(frame.width, frame.height);
    auto display = Gdk::Display::get_default();
    auto monitors = display ? display->get_monitors() : nullptr;
    if (monitors && monitors->get_n_items() > 0) {
        auto monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(0));
        Gdk::Rectangle area;
        if (monitor) monitor->get_geometry(area);
        // On a 1920 by 1080 monitor an 800 by 600 window gets 560, 240. `placed` stays false,
        // which tells callers that this origin was not stored.
        frame.x = area.get_width() / 2 - frame.width / 2;
        frame.y = area.get_height() / 2 - frame.height / 2;
    }
    return frame;
}

CVTWindowState::CVTWindowState(Gtk::Window& window, std::string key) : window_(window), key_(std::move(key)) {}

CVTWindowState::~CVTWindowState() {
    // The handlers and the timer capture this object, so they are disconnected before it goes.
    stop_observing();
    log_verbose("deinit " + object_description(this, typeid(*this)));
}

void CVTWindowState::save() const {
    // The default size follows the user's resizing and, unlike the allocation, excludes the decorations,
    // so restoring it gives the same window again.
    int width = 0, height = 0;
    window_.get_default_size(width, height);
    // GTK reports -1 for a default size that was not set; such a size is not stored.
    if (width <= 0 || height <= 0) return;
    auto& defaults = UserDefaults::standard();
    auto stored = defaults.string_for_key(key_);
    CVTWindowFrame frame{0, 0, width, height};
    CVTWindowFrame before;
    if (auto origin = x11_window_origin(window_)) {
        frame.x = origin->first;
        frame.y = origin->second;
        frame.placed = true;
    } else if (stored && CVTWindowFrame::from_text(*stored, before) && before.placed) {
        frame.x = before.x;
        frame.y = before.y;
        frame.placed = true;
    }
    auto text = CVTWindowFrame::to_text(frame);
    // With nothing stored yet the comparison is false, so the first frame is written.
    if (stored == text) return;
    defaults.set(key_, text);
    defaults.synchronize();
}

void CVTWindowState::start_observing() {
    // Makes a repeated call harmless: the old handlers go before new ones are connected.
    stop_observing();
    observer_width_ = window_.property_default_width().signal_changed().connect([this] { save(); });
    observer_height_ = window_.property_default_height().signal_changed().connect([this] { save(); });
    // A window dragged across the screen reports every step: the place is written once it rests.
    observer_move_.start(window_, [this] {
        // Each step of a move restarts the 250 ms wait, so a drag ends in one save.
        pending_move_save_.disconnect();
        pending_move_save_ = Glib::signal_timeout().connect(
            [this] {
                save();
                // False makes the timer run once.
                return false;
            },
            250);
    });
    // A window hides when it closes; from then on its size is no longer recorded.
    observer_close_ = window_.signal_hide().connect([this] { stop_observing(); });
}

void CVTWindowState::stop_observing() {
    observer_width_.disconnect();
    observer_height_.disconnect();
    observer_close_.disconnect();
    observer_move_.stop();
    pending_move_save_.disconnect();
}

void CVTWindowState::place_as_stored() {
    // Only the origin and `placed` are used here, so the zero size does not matter.
    auto frame = frame_for_key(key_, 0, 0);
    place_window(window_, frame.placed ? std::optional<WindowOrigin>({frame.x, frame.y}) : std::nullopt);
}

}  // namespace vantor
