// The reader's pane over a real store and real thread pages: once a page says it is ready, a change to its
// thread renders it again, and an appearance change renders it with or without the dark style sheets.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fstream>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Web/PageView.h"
#include "Reader/ui/CVTDetailFullWebViewController.h"
#include "RegisteredApplication.h"
#include "Render/ReaderRenderEnvironment.h"
#include "TempHome.h"

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

struct ReaderFollows : ReaderRenderEnvironment, ::testing::Test {
    void SetUp() override {
        registered_application("org.vantor.test.follows");
        window = std::make_unique<Gtk::Window>();
    }
    void TearDown() override {
        window->unset_child();
        CVTHtmlManager::shared().set_dark_mode(false);
    }

    std::shared_ptr<CVTDetailFullWebViewController> make() {
        std::ifstream in(CVTHtmlManager::resources_folder() / "reader" / "reader.js");
        CVTDetailFullWebViewController::Settings settings;
        settings.render_folder = render_folder();
        settings.rules_folder = rules.path();
        settings.page_script = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        settings.page_time_out = 60000ms;
        settings.render = [this](const CVTReaderRenderRequest& request) {
            ++renders;
            auto op = make_op<CVTThreadMacWebDetailDataOperation>();
            for (const auto& thread : request.threads) op->threads.push_back(thread->object_id());
            op->current_folder = folders.at("INBOX");
            return std::static_pointer_cast<CVTOperation<CVTRenderResult>>(op);
        };
        settings.dark_mode = [this] { return dark; };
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
        EXPECT_TRUE(main_queue::spin_until([&] { return outcomes.size() > before; }, 120s));
        return outcomes.size() > before ? outcomes.back() : "no outcome";
    }
    std::string page_body_colour(CVTDetailFullWebViewController& controller) {
        std::optional<std::string> colour;
        controller.my_web_view_current()->evaluate("getComputedStyle(document.body).backgroundColor", [&](auto value) {
            colour = value && value->is_string() ? value->template get<std::string>() : "error";
        });
        EXPECT_TRUE(main_queue::spin_until([&] { return colour.has_value(); }, 60s));
        return colour.value_or("none");
    }

    TempDir rules;
    std::unique_ptr<Gtk::Window> window;
    bool dark = false;
    int renders = 0;
    std::vector<std::string> outcomes;
};

TEST_F(ReaderFollows, ThreadChangesAndAppearanceRenderThePageAgain) {
    auto id = stored_thread("Followed", {ThreadMessage{}, ThreadMessage{}});
    auto controller = make();
    controller->show_threads_now({main_record<CVTThread>(id)});
    ASSERT_EQ(next_outcome(0), "ready");
    ASSERT_TRUE(controller->thread_monitor);
    EXPECT_EQ(renders, 1);

    write([&](os::Transaction& t) { t.fetch_existing<CVTThread>(id)->set_keep(1); });
    ASSERT_EQ(next_outcome(1), "ready");
    EXPECT_EQ(renders, 2);

    auto light = page_body_colour(*controller);
    dark = true;
    NotificationCenter::default_center().post("dark_mode_changed_noty");
    ASSERT_EQ(next_outcome(2), "ready");
    EXPECT_EQ(renders, 3);
    EXPECT_TRUE(CVTHtmlManager::shared().dark_mode());
    EXPECT_EQ(page_body_colour(*controller), "rgb(30, 30, 30)");
    EXPECT_NE(light, "rgb(30, 30, 30)");

    // Another selection stops following the old thread: its changes render nothing more.
    controller->show_threads_now({});
    ASSERT_EQ(next_outcome(3), "ready");
    write([&](os::Transaction& t) { t.fetch_existing<CVTThread>(id)->set_keep(0); });
    NotificationCenter::default_center().post("dark_mode_changed_noty");  // a later event to wait behind
    ASSERT_EQ(next_outcome(4), "ready");
    EXPECT_EQ(renders, 5);
}
