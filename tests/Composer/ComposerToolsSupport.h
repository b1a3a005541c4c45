#pragma once
// A shown window around the composer's toolbar or strip, real input aimed at its widgets, and a page delegate
// that records the editor commands it is asked to run.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/RealInput.h"
#include "Composer/Toolbar/CVTComposerEditorToolbarViewController.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor::test {

using namespace std::chrono_literals;

struct GtkReady {
    GtkReady() {
        gtk_init();
        Gtk::init_gtkmm_internals();
        main_queue::adopt_current_thread();
    }
};

// A window showing the widget at its top-left corner.
struct HostWindow {
    Gtk::Window window;
    explicit HostWindow(Gtk::Widget& child, int width = 700, int height = 220) {
        window.set_default_size(width, height);
        child.set_valign(Gtk::Align::START);
        window.set_child(child);
        window.present();
        EXPECT_TRUE(main_queue::spin_until([&] { return window.get_mapped() && child.get_width() > 0; }, 10s));
        settle();
    }
    ~HostWindow() { window.unset_child(); window.destroy(); }
    // Lets layout and drawing catch up.
    static void settle() {
        auto until = std::chrono::steady_clock::now() + 150ms;
        main_queue::spin_until([&] { return std::chrono::steady_clock::now() > until; }, 1s);
    }
};

// Where the widget is drawn, relative to another widget.
inline graphene_rect_t bounds_in(Gtk::Widget& widget, Gtk::Widget& relative_to) {
    graphene_rect_t rect{};
    if (!gtk_widget_compute_bounds(widget.gobj(), relative_to.gobj(), &rect)) rect = {};
    return rect;
}

// A click of the first button at the middle of the widget, through the X server.
inline void click(Gtk::Widget& widget, unsigned button = 1) {
    RealInput input(widget.gobj());
    ASSERT_TRUE(input.available());
    input.move(widget.get_width() / 2.0, widget.get_height() / 2.0);
    input.button(button, true);
    input.button(button, false);
}

// The page side of the toolbar: every command as its raw value and arguments; completions run at once, as
// the page would answer.
struct RecordingPage : CVTComposerEditorToolbarViewControllerProtocol {
    struct Call {
        std::string command;
        nlohmann::json arguments;
    };
    std::vector<Call> calls;
    void run_editor_command(std::string_view command, nlohmann::json arguments, std::function<void()> completion) override {
        calls.push_back({std::string(command), std::move(arguments)});
        if (completion) main_queue::async(completion);
    }
    bool wait_for(std::size_t count) {
        return main_queue::spin_until([&] { return calls.size() >= count; }, 10s);
    }
};

}  // namespace vantor::test
