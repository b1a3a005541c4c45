#include <gtest/gtest.h>
#include <gtkmm.h>
#include <signal.h>

#include <fstream>

#include "Actions/Vocabulary/CVTRunActionInfo.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Web/PageView.h"
#include "Reader/CVTHtmlManager.h"
#include "Reader/ui/CVTDetailFullWebViewController.h"
#include "Reader/ui/CVTPrintRenderOperation.h"
#include "ReaderWindow.h"
#include "RealInput.h"
#include "TempHome.h"
#include "WebProcesses.h"

using namespace vantor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A reader pane whose thread page step hands out the pages a test wrote, one per render, in order.
class Reader : public test::ReaderWindow, public ::testing::Test {
protected:
    void SetUp() override {
        open_window("org.vantor.test.reader");
        folder = dir.path() / "Render";
        fs::create_directories(folder);
    }
    void TearDown() override { close_window(); }

    std::shared_ptr<CVTDetailFullWebViewController> make(std::string script,
                                                         std::chrono::milliseconds time_out = 60000ms) {
        CVTDetailFullWebViewController::Settings settings;
        settings.render_folder = folder;
        settings.rules_folder = dir.path() / "Rules";
        settings.page_script = std::move(script);
        settings.page_time_out = time_out;
        settings.render = [this](const CVTReaderRenderRequest&) {
            auto op = make_op<CVTOperation<CVTRenderResult>>();
            auto page = pages.at(renders++);
            op->execute_block = [page](const CVTBaseOperation::Ptr& self) {
                static_cast<CVTOperation<CVTRenderResult>&>(*self).finish_result(CVTRenderResult::of_file(page.string()));
            };
            return op;
        };
        settings.open_url = [this](const std::string& uri) { opened.push_back(uri); };
        settings.run_action_info = [this](std::shared_ptr<CVTRunActionInfo> info) { actions.push_back(info); };
        settings.selected_threads = [] { return CVTDetailFullWebViewController::Threads{}; };
        return present(std::move(settings));
    }

    fs::path page(const std::string& name, const std::string& html) {
        auto file = folder / name;
        std::ofstream(file) << html;
        return file;
    }

    // Shows a new selection and waits for its page load to end, whatever way it ends.
    std::string show(CVTDetailFullWebViewController& controller) {
        auto before = outcomes.size();
        controller.show_threads({});
        return next_outcome(before);
    }

    nlohmann::json evaluate(CVTDetailFullWebViewController& controller, const std::string& script) {
        std::optional<nlohmann::json> result;
        controller.my_web_view_current()->evaluate(
            script, [&](auto value) { result = value ? *value : nlohmann::json("error: " + value.error()); });
        EXPECT_TRUE(main_queue::spin_until([&] { return result.has_value(); }, 60s));
        return result.value_or(nullptr);
    }

    test::TempHome home;
    test::TempDir dir;
    fs::path folder;
    std::vector<fs::path> pages;
    std::size_t renders = 0;
    std::vector<std::string> opened;
    std::vector<std::shared_ptr<CVTRunActionInfo>> actions;
};

// A page load that fails before it starts, a page without a body and a page that never says it is ready all
// end their load with an error, and the render queue goes on to the next selection each time.
TEST_F(Reader, EveryPageLoadEndsAndTheQueueMovesOn) {
    // The page script stays silent on pages titled "silent", as a page whose script never runs would. Only that
    // page waits for the time-out: every other page is given a bound no busy machine reaches.
    auto script = "if (document.title === 'silent') throw 0;\n" + reader_script();
    auto controller = make(script);
    EXPECT_TRUE(controller->wk_circular_buffer.empty());
    pages = {page("warm.html", "<p>warm</p>"), folder / "missing.html", page("drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"),
             folder / ".." / "outside.html", page("good.html", "<p>thread</p>")};
    EXPECT_EQ(show(*controller), "ready");
    for (std::string expected : {"WebKit", "page_without_body"}) {
        auto outcome = show(*controller);
        EXPECT_NE(outcome.find(expected), std::string::npos) << outcome;
    }
    EXPECT_NE(show(*controller), "ready");
    EXPECT_EQ(show(*controller), "ready");
    EXPECT_EQ(controller->render_queue.operation_count(), 0u);

    // Two quick selections: the first gives way, whether it had started or not, and the second page shows.
    pages.push_back(page("first.html", "<p>first</p>"));
    pages.push_back(page("second.html", "<p>second</p>"));
    auto before = outcomes.size();
    controller->show_threads({});
    controller->show_threads({});
    ASSERT_TRUE(main_queue::spin_until([&] { return outcomes.size() > before && outcomes.back() == "ready"; }, 120s));
    EXPECT_EQ(std::count(outcomes.begin() + long(before), outcomes.end(), "ready"), 1);
    EXPECT_EQ(evaluate(*controller, "document.body.textContent"), "second");
    // Every selection showed in the one web view the first took from the pool.
    ASSERT_EQ(controller->wk_circular_buffer.size(), 1u);
    EXPECT_TRUE(controller->wk_circular_buffer[0].in_use);
    EXPECT_EQ(controller->my_web_view_current(), controller->wk_circular_buffer[0].page.get());

    // A page that never says it is ready ends at the time-out, and the queue is free again.
    {
        auto impatient = make(script, 1000ms);
        pages.push_back(page("silent.html", "<title>silent</title><p>quiet</p>"));
        auto outcome = show(*impatient);
        EXPECT_NE(outcome.find("page_load_timed_out"), std::string::npos) << outcome;
        EXPECT_EQ(impatient->render_queue.operation_count(), 0u);
    }
}

// A page whose web process ended by itself (a crash, its memory limit) shows its thread again, not a blank pane
// until the next selection.
TEST_F(Reader, AThreadWhoseWebProcessEndedShowsAgain) {
    auto controller = make(reader_script());
    auto thread = page("thread.html", "<p>the thread</p>");
    pages = std::vector(4, thread);
    ASSERT_EQ(show(*controller), "ready");
    // The reader's, and any of earlier tests' pages still on their way out.
    auto processes = test::own_web_processes();
    ASSERT_FALSE(processes.empty()) << "no web process to end";
    auto before = outcomes.size();
    for (auto pid : processes) kill(pid, SIGKILL);
    EXPECT_EQ(next_outcome(before), "ready");
    EXPECT_EQ(evaluate(*controller, "document.body.textContent"), "the thread");

    // A page whose process keeps ending is not drawn again without end: after the third time back it says so.
    // Each ending comes once the page shown has finished loading (its ready report can come first).
    auto loaded = [&] {
        return main_queue::spin_until([&] { return !webkit_web_view_is_loading(controller->my_web_view_current()->web_view()); }, 30s);
    };
    for (int ending = 2; ending <= 3; ++ending) {
        ASSERT_TRUE(loaded());
        before = outcomes.size();
        for (auto pid : test::own_web_processes()) kill(pid, SIGKILL);
        EXPECT_EQ(next_outcome(before), "ready") << "ending " << ending;
    }
    ASSERT_TRUE(loaded());
    for (auto pid : test::own_web_processes()) kill(pid, SIGKILL);
    // Each read waits for the page's answer: read until the text stands.
    nlohmann::json said;
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
        said = evaluate(*controller, "document.body.textContent");
        if (said.is_string() && said.get<std::string>().find("cannot be shown") != std::string::npos) break;
    }
    EXPECT_NE(said.dump().find("cannot be shown"), std::string::npos) << said.dump();
}

// The page's half of the bridge in a real page: its controls post commands that run actions, the client's
// calls reach the page, the space bar answers, and only web and mail links leave the reader.
TEST_F(Reader, PageAndClientTalkThroughTheBridge) {
    auto controller = make(reader_script());
    pages = {page("thread.html",
                  "<body><div data-message=\"M_1\"><span class=\"cvt-star\">*</span><p>one</p></div>"
                  "<button id=\"archive\" data-cvt=\"cvt_multi_select_archive\" style=\"width:300px;height:60px\">"
                  "Archive</button><a id=\"web\" href=\"https://example.org/x\" style=\"display:block;height:40px\">web</a>"
                  "<a id=\"data\" href=\"data:text/html,hi\" style=\"display:block;height:40px\">data</a>"
                  "<article class=\"vr-message\" data-guid=\"M_2\"><img class=\"vr-star\" alt=\"\"></article>"
                  "<div class=\"vr-labels\"></div></body>")};
    ASSERT_EQ(show(*controller), "ready");

    test::RealInput input(GTK_WIDGET(controller->my_web_view_current()->web_view()));
    ASSERT_TRUE(input.available());
    auto click = [&](const std::string& id) {
        auto box = evaluate(*controller, "(() => { const r = document.getElementById('" + id +
                                             "').getBoundingClientRect(); return [r.left + 10, r.top + r.height / 2]; })()");
        ASSERT_TRUE(box.is_array());
        input.move(box[0].get<double>(), box[1].get<double>());
        input.button(1, true);
        input.button(1, false);
    };
    click("archive");
    ASSERT_TRUE(main_queue::spin_until([&] { return !actions.empty(); }, 60s));
    EXPECT_EQ(actions[0]->action_type, cvt_action_type::archive);
    click("data");
    click("web");
    ASSERT_TRUE(main_queue::spin_until([&] { return !opened.empty(); }, 60s));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/x"});

    controller->call_page_function("cvt_updated_thread", nlohmann::json{{"M_1", {{"starred", 1}, {"unread", 0}}}});
    EXPECT_TRUE(main_queue::spin_until(
        [&] { return evaluate(*controller, "document.querySelector('.cvt-star').classList.contains('on')") == true; },
        60s));
    // The renderer's markup answers the same calls.
    controller->call_page_function("cvt_updated_thread", nlohmann::json{{"M_2", {{"starred", 1}, {"unread", 1}}}});
    controller->call_page_function("cvt_updated_label_thread", nlohmann::json{{"labels", "<span class=\"vr-label\">Work</span>"}});
    EXPECT_TRUE(main_queue::spin_until(
        [&] {
            return evaluate(*controller, "document.querySelector('.vr-star').classList.contains('on') && "
                                         "document.querySelector('.vr-labels').textContent === 'Work'") == true;
        },
        60s));
    controller->evaluate_direct("cvt_select_message('M_2')");
    EXPECT_TRUE(main_queue::spin_until(
        [&] { return evaluate(*controller, "document.querySelector('[data-guid=M_2]').classList.contains('selected')") == true; },
        60s));
    std::optional<bool> answer;
    controller->spacebar([&](bool at_end) { answer = at_end; });
    ASSERT_TRUE(main_queue::spin_until([&] { return answer.has_value(); }, 60s));
    EXPECT_FALSE(*answer);  // the whole page is on screen: the list moves on
    EXPECT_THROW(controller->js_execute("f", nlohmann::json{{"x", std::string("\xff")}}, {}), std::exception);
}

// Whether remote images load is the preference store's "pref_auto_load_remote_images", an integer, and not any
// other store's value of that name.
TEST_F(Reader, RemoteImagesFollowThePreferenceStore) {
    auto controller = make(reader_script());
    auto& preferences = CVTPreferenceData::shared();
    UserDefaults::standard().set_file(dir.path() / "defaults.ini");
    UserDefaults::standard().set("pref_auto_load_remote_images", 1LL);
    EXPECT_EQ(controller->remote_images_setting(), 0);
    UserDefaults::standard().set_file({});
    const std::pair<std::optional<PreferenceValue>, int> cases[] = {
        {1LL, 1}, {0LL, 0}, {std::string("1"), 0}, {true, 0}, {std::nullopt, 0}};
    for (const auto& [value, expected] : cases) {
        if (value) preferences.set_value("pref_auto_load_remote_images", *value);
        else preferences.remove_value("pref_auto_load_remote_images");
        EXPECT_EQ(controller->remote_images_setting(), expected) << value.has_value();
    }
    preferences.remove_value("pref_auto_load_remote_images");
}

}  // namespace

namespace {

// A print page becomes a PDF that poppler reads back; a page that does not load, one without a body and one
// not ready in time each end the print with an error.
TEST_F(Reader, PrintPagesBecomePdfsAndBadPagesEndThePrint) {
    auto print = [&](const fs::path& page_file, std::chrono::milliseconds time_out = 60000ms) {
        auto op = make_op<CVTPrintRenderOperation>();
        op->url = page_file;
        op->render_folder = folder;
        op->rules_folder = dir.path() / "Rules";
        op->pdf = dir.path() / "print.pdf";
        op->time_out = time_out;
        OperationQueue queue{"print", 1};
        queue.add_operation(op);
        EXPECT_TRUE(main_queue::spin_until([&] { return op->is_finished(); }, 120s));
        return op;
    };
    auto good = print(page("body_print.html", "<h1>Printed thread</h1><p>Oldest message</p><p>Newest message</p>"));
    ASSERT_FALSE(good->error()) << good->error()->text();
    ASSERT_EQ(good->typed_result(), dir.path() / "print.pdf");
    std::string text;
    if (auto* pipe = popen(("pdftotext '" + (dir.path() / "print.pdf").string() + "' -").c_str(), "r")) {
        char buffer[4096];
        while (auto n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
        pclose(pipe);
    }
    EXPECT_NE(text.find("Printed thread"), std::string::npos) << text;
    EXPECT_NE(text.find("Newest message"), std::string::npos) << text;

    EXPECT_EQ(print(folder / "missing.html")->error().value().domain(), "WebKit");
    EXPECT_TRUE(print(page("drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"))->error().value().is(
        render_error::page_without_body));
    // A page that has not reported by the time-out: here one given no time at all.
    EXPECT_TRUE(print(folder / "body_print.html", 1ms)->error().value().is(render_error::page_load_timed_out));
}

}  // namespace
