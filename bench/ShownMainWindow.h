#pragma once
// The main window as the list benchmarks show it: the sidebar and the message list in a 1100 x 700 window, the
// reader a still label (a web view of its own would draw beside what is measured), interface loaded.
#include <gtkmm.h>

#include <chrono>
#include <memory>

#include "MainWindow/CVTMainViewController.h"
#include "MainWindow/CVTMainWindowHooks.h"
#include "MainWindow/List/CVTMessageViewController.h"
#include "Platform/Foundation/MainQueue.h"

namespace bench {

struct ShownMainWindow {
    std::unique_ptr<vantor::CVTMainViewController> main;
    std::unique_ptr<Gtk::Window> window;

    ShownMainWindow() {
        using namespace std::chrono_literals;
        vantor::CVTMainWindowHooks::shared().make_reader_pane = [] { return std::make_shared<Gtk::Label>("reader"); };
        main = std::make_unique<vantor::CVTMainViewController>();
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(1100, 700);
        window->set_child(main->view());
        window->present();
        vantor::main_queue::spin_until([&] { return list().hosting_view() && list().hosting_view()->get_height() > 500; }, 60s);
        main->post_load_interface();
    }
    ~ShownMainWindow() {
        window->unset_child();
        main.reset();
        window.reset();
    }
    ShownMainWindow(const ShownMainWindow&) = delete;
    ShownMainWindow& operator=(const ShownMainWindow&) = delete;

    vantor::CVTMessageViewController& list() { return *main->message_view_controller; }
    GtkWidget* toplevel() { return GTK_WIDGET(window->gobj()); }
};

}  // namespace bench
