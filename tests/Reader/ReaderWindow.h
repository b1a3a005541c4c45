#pragma once
// The reader's pane in a window of its own, as the reader's interface tests show it: the controller made from a
// test's settings, and how each of its page loads ended ("ready" or the error's text), in order.
#include <gtkmm.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/MainQueue.h"
#include "Reader/CVTHtmlManager.h"
#include "Reader/ui/CVTDetailFullWebViewController.h"
#include "RegisteredApplication.h"

namespace vantor::test {

class ReaderWindow {
protected:
    // From the fixture's SetUp and TearDown.
    void open_window(const std::string& application_id) {
        registered_application(application_id);
        window = std::make_unique<Gtk::Window>();
    }
    void close_window() { window->unset_child(); }

    static std::string reader_script() {
        std::ifstream in(CVTHtmlManager::resources_folder() / "reader" / "reader.js");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::shared_ptr<CVTDetailFullWebViewController> present(CVTDetailFullWebViewController::Settings settings) {
        auto controller = std::make_shared<CVTDetailFullWebViewController>(std::move(settings));
        controller->page_load_observer = [this](const std::optional<CVTError>& error) {
            outcomes.push_back(error ? error->text() : "ready");
        };
        window->set_default_size(700, 600);
        window->set_child(controller->view());
        window->present();
        return controller;
    }

    // Waits for the next page load after `before` loads and answers how it ended.
    std::string next_outcome(std::size_t before) {
        EXPECT_TRUE(main_queue::spin_until([&] { return outcomes.size() > before; }, std::chrono::seconds(120)));
        return outcomes.size() > before ? outcomes.back() : "no outcome";
    }

    std::unique_ptr<Gtk::Window> window;
    std::vector<std::string> outcomes;
};

}  // namespace vantor::test
