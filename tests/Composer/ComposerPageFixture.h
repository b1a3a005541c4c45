#pragma once
// The real composer page in a real WebKitGTK view: an editor web view controller in a shown window, over a
// composer folder of its own, with a bridge manager that records every call it makes into the page.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Composer/Editor/CVTComposerEditorWebViewController.h"
#include "Drafts/Folder/ComposerPage.h"
#include "EditorMessage.h"
#include "Platform/Foundation/MainQueue.h"
#include "TempHome.h"

namespace vantor::test {

using namespace std::chrono_literals;

// The bridge manager, recording each call as the page would see it: "focus", "command <raw>", "initialize",
// "script <text>".
class RecordingBridge : public CVTComposerMacEditorJavascriptManager {
public:
    std::vector<std::string> calls;
    std::vector<nlohmann::json> sent;  // the arguments of each cvt_command, "command" included

    void initialize_composer(const Arguments& arguments, ErrorCompletion completion) override {
        calls.push_back("initialize");
        initialized.push_back(arguments);
        CVTComposerMacEditorJavascriptManager::initialize_composer(arguments, std::move(completion));
    }
    void evaluate_script(const std::string& script, Answer completion) override {
        calls.push_back(script == "cvt_focus()" ? "focus" : "script " + script);
        if (!completion) return CVTComposerMacEditorJavascriptManager::evaluate_script(script, nullptr);
        // Counted until the page answered or the script failed, when the manager lets the answer go.
        auto counted = std::make_shared<InFlight>(in_flight_);
        if (hold_answers) {
            // The page answers, but the answer reaches the caller only when the test releases it.
            auto inner = [this, counted, completion = std::move(completion)](const nlohmann::json& answer) {
                held.push_back([completion, answer] { completion(answer); });
            };
            return CVTComposerMacEditorJavascriptManager::evaluate_script(script, std::move(inner));
        }
        CVTComposerMacEditorJavascriptManager::evaluate_script(
            script, [counted, completion = std::move(completion)](const nlohmann::json& answer) { completion(answer); });
    }
    void read_html(std::size_t max_bytes, HtmlAnswer completion) override {
        calls.push_back("script cvt_html()");
        if (!completion) return CVTComposerMacEditorJavascriptManager::read_html(max_bytes, nullptr);
        auto counted = std::make_shared<InFlight>(in_flight_);
        if (hold_answers) {
            auto inner = [this, counted, completion = std::move(completion)](std::expected<std::string, PageView::TextFailure> answer) {
                held.push_back([completion, answer] { completion(answer); });
            };
            return CVTComposerMacEditorJavascriptManager::read_html(max_bytes, std::move(inner));
        }
        CVTComposerMacEditorJavascriptManager::read_html(
            max_bytes, [counted, completion = std::move(completion)](std::expected<std::string, PageView::TextFailure> answer) {
                completion(std::move(answer));
            });
    }
    // Scripts asked with an answer that has not come yet: the manager sends them from the main loop, so one
    // asked before a test's own script may still reach the page after it.
    int unanswered() const { return *in_flight_; }
    void release_held_answers() {
        auto answers = std::move(held);
        held.clear();
        for (auto& answer : answers) answer();
    }
    void send_command(editor_command command, Arguments arguments, CommandCompletion completion) override {
        calls.push_back("command " + std::string(raw_value(command)));
        auto copy = arguments.is_object() ? arguments : nlohmann::json::object();
        copy["command"] = std::string(raw_value(command));
        sent.push_back(copy);
        CVTComposerMacEditorJavascriptManager::send_command(command, std::move(arguments), std::move(completion));
    }
    std::vector<nlohmann::json> initialized;
    bool hold_answers = false;
    std::vector<std::function<void()>> held;

private:
    struct InFlight {
        explicit InFlight(std::shared_ptr<int> count) : count(std::move(count)) { ++*this->count; }
        ~InFlight() { --*count; }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
        std::shared_ptr<int> count;
    };
    std::shared_ptr<int> in_flight_ = std::make_shared<int>(0);
};

class ComposerPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    TempHome home;
    TempDir folders;
    std::vector<CVTError> errors;
    std::vector<std::string> opened;
    std::shared_ptr<EditorMessage> message = std::make_shared<EditorMessage>();
    std::shared_ptr<CVTComposerEditorWebViewController> controller;
    std::shared_ptr<RecordingBridge> bridge = std::make_shared<RecordingBridge>();
    std::unique_ptr<Gtk::Window> window;

    void SetUp() override { main_queue::adopt_current_thread(); }
    void TearDown() override {
        if (controller) controller->close();
        if (window) window->unset_child();
        window.reset();
        controller.reset();
        // The views' last callbacks run out before the next test.
        main_queue::spin_until([] { return false; }, 50ms);
    }

    ComposerPageSettings settings() {
        ComposerPageSettings s;
        s.assets_folder = ComposerPage::resources_folder();
        s.rules_folder = folders.path() / "rules";
        s.drops_folder = folders.path() / "Drops";
        s.page_script = ComposerPage::resource_text("composer.js");
        s.open_url = [this](const std::string& uri) {
            opened.push_back(uri);
            return true;
        };
        s.show_error = [this](const CVTError& error) { errors.push_back(error); };
        return s;
    }

    // The controller in a shown window, with the recording bridge, before any page is loaded.
    void make_controller() {
        controller = std::make_shared<CVTComposerEditorWebViewController>(settings());
        bridge->composer_js_editor_delegatex = controller;
        controller->set_editor_javascript(bridge);
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(800, 600);
        window->set_child(controller->view());
        window->present();
    }

    // Opens the page of a message with this body and waits until its first read-back stored the HTML.
    void open(const std::string& body, composer_type type = composer_type::new_message) {
        if (!controller) make_controller();
        message->type = type;
        message->composer_folder = folders.path() / "composer";
        std::filesystem::create_directories(*message->composer_folder);
        message->html = ComposerPage::page_with_content(ComposerPage::safe_body(body), composer_appearance::light);
        controller->load_composer_message(message);
        ASSERT_TRUE(main_queue::spin_until([&] { return controller->page_ready(); }, 30s)) << "the page never reported ready";
    }

    // Evaluates a script in our world and answers its JSON result.
    nlohmann::json page_value(const std::string& script) {
        std::optional<nlohmann::json> result;
        controller->composer_wk_web_view()->evaluate(script, [&](std::expected<nlohmann::json, std::string> answer) {
            result = answer ? *answer : nlohmann::json("error: " + answer.error());
        });
        EXPECT_TRUE(main_queue::spin_until([&] { return result.has_value(); }, 10s));
        return result.value_or(nullptr);
    }

    // Runs a command through the controller and waits for its completion, or for the time given.
    bool command(editor_command command, nlohmann::json arguments, std::chrono::milliseconds wait = 10s) {
        bool done = false;
        controller->execute_command(command, std::move(arguments),
                                    [&](const nlohmann::json&, const std::optional<CVTError>&) { done = true; });
        return main_queue::spin_until([&] { return done; }, wait);
    }

    // Waits until the message's HTML holds the text.
    bool html_holds(const std::string& text, std::chrono::milliseconds wait = 10s) {
        return main_queue::spin_until([&] { return message->html.find(text) != std::string::npos; }, wait);
    }
};

}  // namespace vantor::test
