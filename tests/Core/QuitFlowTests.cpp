/*
 * Runs the quit flow against a scripted application that answers questions from a queue of button
 * titles and records what was asked and which effects were requested. should_terminate() reads the
 * sending, pending-action and composer state, asks through ask(), and then allows the quit,
 * refuses it, or refuses for now and leaves the flow waiting. The terminating flag lives in a
 * shared object that outlasts a test, so it is cleared around each test and before each table row.
 */
#include <gtest/gtest.h>

#include <deque>

#include "Core/Lifecycle/CVTAppLifeCycle.h"
#include "Core/Lifecycle/CVTQuitFlow.h"
#include "LogCapture.h"
#include "Platform/Foundation/MainQueue.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

// The application as the quit flow sees it, with the user's answers scripted by button title.
class ScriptedApp : public QuitEnvironment {
public:
    bool sending = false, acting = false;
    int composers = 0;
    std::deque<std::string> answers;
    // asked keeps the question messages and done keeps the requested effects, both in call order,
    // so a test can compare whole sequences.
    std::vector<std::string> asked, done;
    bool is_sending() const override { return sending; }
    bool has_pending_actions() const override { return acting; }
    int visible_composer_count() const override { return composers; }
    bool closes_composers = true;
    bool force_close_composers() override {
        done.push_back("close_composers");
        // The count drops only when closing succeeds, so a later visible_composer_count() agrees
        // with the value returned here.
        if (closes_composers) composers = 0;
        return closes_composers;
    }
    void hide_all_windows() override { done.push_back("hide_windows"); }
    void stop_action_retries() override { done.push_back("stop_retries"); }
    void request_termination() override { done.push_back("terminate"); }
    int ask(const QuitQuestion& question) override {
        asked.push_back(question.message);
        // Each question uses up one answer, so a test must queue at least as many answers as the
        // flow will ask for; front() needs a non-empty deque.
        auto answer = answers.front();
        answers.pop_front();
        // Answers are matched by title and returned as an index, so the tests do not depend on
        // button order: with buttons A and B, the answer B returns 1.
        for (std::size_t i = 0; i < question.buttons.size(); ++i) {
            if (question.buttons[i] == answer) return static_cast<int>(i);
        }
        ADD_FAILURE() << "no button " << answer;
        // The failure is already recorded; index 0 only lets the flow carry on.
        return 0;
    }
};

class QuitFlow : public ::testing::Test {
protected:
    void SetUp() override { CVTAppLifeCycle::shared().terminating = false; }
    void TearDown() override { CVTAppLifeCycle::shared().terminating = false; }
    test::LogCapture log;
    // Must stay above flow, which is initialised from it; members are initialised in declaration
    // order.
    std::shared_ptr<ScriptedApp> app = std::make_shared<ScriptedApp>();
    CVTQuitFlow flow{app};
};

TEST_F(QuitFlow, NothingPendingQuitsAtOnceWithoutAsking) {
    EXPECT_TRUE(flow.should_terminate());
    EXPECT_TRUE(app->asked.empty());
}

TEST_F(QuitFlow, QuestionsAnsweredEachWay) {
    struct Case {
        const char* name;
        bool sending, acting;
        int composers;
        std::deque<std::string> answers;
        bool quits;
        std::vector<std::string> asked;
        // Tells a plain refusal from a delayed quit, since should_terminate() returns false for
        // both.
        bool waits;
    };
    std::vector<Case> cases = {
        {"cancel while composing", false, false, 1, {"Cancel"}, false, {"Editing Draft"}, false},
        {"wait while sending", true, true, 0, {"Wait"}, false, {"Sending Messages"}, false},
        {"quit on sending leads to pending", true, true, 0, {"Quit", "Wait"}, false,
         {"Sending Messages", "Pending Operations"}, false},
        {"quit on both quits now", true, true, 0, {"Quit", "Quit"}, true, {"Sending Messages", "Pending Operations"}, false},
        {"complete and quit on pending", false, true, 0, {"Complete and Quit"}, false, {"Pending Operations"}, true},
        {"quit while composing closes composers and waits", true, false, 2, {"Quit"}, false, {"Editing Draft"}, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVTAppLifeCycle::shared().terminating = false;
        // A new application and flow for each row keep recorded questions and the waiting state
        // from carrying over.
        auto scripted = std::make_shared<ScriptedApp>();
        scripted->sending = c.sending;
        scripted->acting = c.acting;
        scripted->composers = c.composers;
        scripted->answers = c.answers;
        CVTQuitFlow quit(scripted);
        EXPECT_EQ(quit.should_terminate(), c.quits);
        EXPECT_EQ(scripted->asked, c.asked);
        EXPECT_EQ(quit.waiting(), c.waits);
        // A leftover answer would mean that the flow skipped a question the row expects.
        EXPECT_TRUE(scripted->answers.empty());
    }
}

TEST_F(QuitFlow, ComposersThatCannotCloseStopTheQuit) {
    app->composers = 1;
    app->closes_composers = false;
    app->answers = {"Quit"};
    EXPECT_FALSE(flow.should_terminate());
    EXPECT_EQ(app->done, (std::vector<std::string>{"close_composers"}));  // no window hidden, nothing ends
    EXPECT_FALSE(CVTAppLifeCycle::shared().terminating);
    EXPECT_FALSE(flow.waiting());
}

TEST_F(QuitFlow, CompleteAndQuitWaitsUntilNothingIsSending) {
    app->sending = true;
    app->answers = {"Complete and Quit"};
    EXPECT_FALSE(flow.should_terminate());
    EXPECT_EQ(app->done, (std::vector<std::string>{"hide_windows", "stop_retries"}));
    EXPECT_TRUE(CVTAppLifeCycle::shared().terminating);

    // A second quit request during the send does not cut it short.
    EXPECT_FALSE(flow.should_terminate());
    flow.complete_and_quit();  // a second start changes nothing
    EXPECT_EQ(app->done.size(), 2u);

    // The condition is never true, so this runs the main queue for the full 1200 ms and gives a
    // premature termination time to show up.
    main_queue::spin_until([] { return false; }, 1200ms);
    EXPECT_EQ(std::count(app->done.begin(), app->done.end(), "terminate"), 0);
    app->sending = false;
    ASSERT_TRUE(main_queue::spin_until([&] { return app->done.back() == "terminate"; }, 3s));
    // Once the flow has requested termination itself, the same call that was refused above lets
    // the quit through.
    EXPECT_TRUE(flow.should_terminate());
}

}  // namespace
