#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ViewKit/Layers/LUMView.h"

namespace vantor::test {

// A hosting view without a window: appearance, scale and live resize set by the test.
class FakeHostingView : public LUMHostingView {
public:
    bool dark = false;
    double scale = 1;
    bool resizing = false;
    bool is_dark_appearance() const override { return dark; }
    double backing_scale_factor() const override { return scale; }
    bool in_live_resize() const override { return resizing; }
    Gtk::Widget* widget() override { return nullptr; }
    double frame_height() const override { return 100; }
    bool show_menu(const Glib::RefPtr<Gio::MenuModel>&, layers::Point) override { return false; }
};

// A view that answers the routing's questions as told and writes down every hook it receives.
class Probe : public LUMView {
public:
    // The log must not be null, since note writes to it unchecked. The name becomes the prefix of
    // the entries.
    Probe(std::string name, std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) { set_name(std::move(name)); }

    // With the defaults a probe declines, so a test turns on just what it needs. keys decides
    // whether key events are accepted; handles_keys is what key_down then returns.
    bool first_responder = false, mouse_down_ok = false, drag = false, hover = false, scroll = false, keys = false,
         menu = false, handles_keys = true;
    // Counted and not logged, so appearance changes do not disturb comparisons of the log.
    int dark_changes = 0;

    bool accepts_first_responder(const LUMEvent&) override { return first_responder; }
    // The flag can only add acceptance: when it is false the base class still decides.
    bool accepts_mouse_down(const LUMEvent& e) override { return mouse_down_ok || LUMView::accepts_mouse_down(e); }
    bool accepts_drag(const LUMEvent&) override { return drag; }
    bool accepts_mouse_over(const LUMEvent&) override { return hover; }
    bool accepts_scroll_wheel(const LUMEvent&) override { return scroll; }
    bool accepts_key_events(const LUMEvent&) override { return keys; }
    bool accepts_menu(const LUMEvent&) override { return menu; }
    // The base class still does its own work, and the comma operator makes it finish before the
    // entry is written.
    void begin_drag(const LUMEvent& e) override { LUMView::begin_drag(e), note("begin_drag"); }
    void end_drag(const LUMEvent& e) override { LUMView::end_drag(e), note("end_drag"); }
    void mouse_down(const LUMEvent&) override { note("mouse_down"); }
    void mouse_up(const LUMEvent&) override { note("mouse_up"); }
    void mouse_dragged(const LUMEvent&) override { note("mouse_dragged"); }
    void right_mouse_up(const LUMEvent&) override { note("right_mouse_up"); }
    void mouse_entered(const LUMEvent&) override { note("mouse_entered"); }
    void mouse_exited(const LUMEvent&) override { note("mouse_exited"); }
    void scroll_wheel(const LUMEvent&) override { note("scroll_wheel"); }
    bool key_down(const LUMEvent& e) override {
        // The key value is written in decimal, so GDK_KEY_j on a view named inner gives
        // "inner.key_down 106". It is logged even when the key is then reported as not handled.
        note("key_down " + std::to_string(e.ns_event.keyval));
        return handles_keys;
    }
    void dark_mode_changed() override { ++dark_changes; }
    void bounds_changed() override { note("bounds_changed"); }

private:
    void note(const std::string& hook) { log_->push_back(name() + "." + hook); }
    std::shared_ptr<std::vector<std::string>> log_;
};

}  // namespace vantor::test
