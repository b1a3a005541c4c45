// The reader's pane over real thread pages of a real store: the hidden middle of a long thread expanding in
// the page, and attachments that download from the Gmail test server, open and save.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Web/PageView.h"
#include "Reader/ui/CVTDetailFullWebViewController.h"
#include "Render/ReaderRenderEnvironment.h"
#include "RegisteredApplication.h"
#include "Store/Model/CVTFolder.h"

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A reader pane whose pages are rendered from the test's store as the application renders them.
template <class Environment>
class ReaderOver : public Environment, public ::testing::Test {
protected:
    void SetUp() override {
        registered_application("org.vantor.test.reader.threads");
        window = std::make_unique<Gtk::Window>();
    }
    void TearDown() override {
        window->unset_child();
        controller.reset();
    }

    void make(CVTDetailFullWebViewController::Settings settings = {}) {
        settings.render_folder = this->render_folder();
        settings.rules_folder = this->home.path() / "Rules";
        settings.page_script = page_text(CVTHtmlManager::resources_folder() / "reader" / "reader.js");
        settings.render = [](const CVTReaderRenderRequest& request) {
            auto op = make_op<CVTThreadMacWebDetailDataOperation>();
            for (const auto& thread : request.threads) op->threads.push_back(thread->object_id());
            if (request.current_folder) op->current_folder = request.current_folder->object_id();
            op->load_remote_images = request.load_remote_images;
            return std::static_pointer_cast<CVTOperation<CVTRenderResult>>(op);
        };
        auto inbox = this->template main_record<CVTFolder>(this->folders.at("INBOX"));
        settings.selected_folder = [inbox] { return inbox; };
        controller = std::make_shared<CVTDetailFullWebViewController>(std::move(settings));
        controller->page_load_observer = [this](const std::optional<CVTError>& error) {
            outcomes.push_back(error ? error->text() : "ready");
        };
        window->set_default_size(800, 700);
        window->set_child(controller->view());
        window->present();
    }

    // Selects the thread and waits until its page says it is ready.
    void show(const os::ObjectID& thread) {
        auto before = outcomes.size();
        controller->show_threads_now({this->template main_record<CVTThread>(thread)});
        ASSERT_TRUE(main_queue::spin_until([&] { return outcomes.size() > before; }, 120s));
        ASSERT_EQ(outcomes.back(), "ready");
    }

    nlohmann::json evaluate(const std::string& script) {
        std::optional<nlohmann::json> result;
        controller->my_web_view_current()->evaluate(
            script, [&](auto value) { result = value ? *value : nlohmann::json("error: " + value.error()); });
        EXPECT_TRUE(main_queue::spin_until([&] { return result.has_value(); }, 60s));
        return result.value_or(nullptr);
    }
    bool page_reaches(const std::string& condition) {
        return main_queue::spin_until([&] { return evaluate(condition) == true; }, 60s);
    }

    std::unique_ptr<Gtk::Window> window;
    std::shared_ptr<CVTDetailFullWebViewController> controller;
    std::vector<std::string> outcomes;
};

using LongThreads = ReaderOver<ReaderRenderEnvironment>;

// The message numbers of the page's message blocks, in page order.
constexpr const char* shown_numbers =
    "Array.from(document.querySelectorAll('article.vr-message .vr-plain'))"
    ".map((e) => parseInt(e.textContent.replace('body of message ', '')))";

// A 14-message thread shows its first and newest two; expanding brings the eleven hidden ones, in order and in
// place, with the expander gone. A thread of three has nothing to expand.
TEST_F(LongThreads, HiddenMiddleArrivesInOrder) {
    std::vector<ThreadMessage> messages(14);
    for (std::size_t i = 0; i < messages.size(); ++i) messages[i].text = "body of message " + std::to_string(i + 1);
    auto long_thread = stored_thread("Long", messages);
    auto short_thread = stored_thread("Short", {messages.begin(), messages.begin() + 3});
    make();

    show(short_thread);
    controller->expand_thread(true);
    EXPECT_FALSE(controller->is_expanded);

    show(long_thread);
    EXPECT_EQ(evaluate(shown_numbers), (nlohmann::json{1, 13, 14}));
    controller->expand_thread(true);
    EXPECT_TRUE(controller->is_expanded);
    std::vector<int> all(14);
    std::iota(all.begin(), all.end(), 1);
    ASSERT_TRUE(page_reaches(std::string(shown_numbers) + ".length === 14")) << evaluate(shown_numbers).dump();
    EXPECT_EQ(evaluate(shown_numbers), nlohmann::json(all));
    EXPECT_EQ(evaluate("document.querySelector('.vr-expander').hidden"), true);
    // Both chunks have run and none is left behind on the render queue.
    EXPECT_TRUE(main_queue::spin_until([&] { return controller->render_queue.operation_count() == 0; }, 60s));
}

}  // namespace
