// The avatar roller's rhythm on a clock of the test's own: a pass every 2 seconds while the application is
// active, one request at a time for the rows whose avatar is not final, no pass over a running one, and a final
// answer (the avatar hook's "not available") making the row's avatar final.
#include <gtest/gtest.h>

#include "MainWindow/CVTMainWindowHooks.h"
#include "MainWindow/List/CVTMacTableRoller.h"
#include "People/CVTIconCellUtility.h"
#include "Platform/AppKit/ApplicationActivity.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Store/Model/CVTMessage.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;

// Ticks only when the test advances it.
struct TestClock {
    std::chrono::milliseconds every{0}, now{0}, next{0};
    std::function<void()> tick;
    int starts = 0;

    CVTMacTableRoller::Ticker ticker() {
        return [this](std::chrono::milliseconds interval, std::function<void()> handler) {
            every = interval;
            next = now + interval;
            tick = std::move(handler);
            ++starts;
            return [this] { tick = nullptr; };
        };
    }
    bool running() const { return bool(tick); }
    void advance(std::chrono::milliseconds by) {
        auto end = now + by;
        while (running() && next <= end) {
            now = next;
            next += every;
            tick();
            main_queue::spin_until([] { return false; }, 1ms);
        }
        now = end;
    }
};

struct Cell : CVTMacTableCellRollerProtocol {
    std::shared_ptr<CVTMessage> message;
    bool fetched = false;
    std::shared_ptr<CVTMessage> roller_message() const override { return message; }
    bool icon_fetched() const override { return fetched; }
    void icon_final(const std::shared_ptr<CVTMessage>& asked) override {
        if (asked == message) fetched = true;
    }
};

class AvatarRoller : public ::testing::Test {
protected:
    ScopedServices services;
    TestClock clock;
    bool show_icons = true;
    CVTMacTableRoller::Cells cells;
    // The requests asked, and the answers still owed.
    std::vector<std::shared_ptr<CVTMessage>> asked;
    std::vector<std::function<void(bool)>> owed;

    // The test's own avatar source, or with `recorded` false the main window's hook.
    std::shared_ptr<CVTMacTableRoller> make(bool recorded = true, std::string name = "ICON_ROLLER") {
        CVTMacTableRoller::AskIcon ask;
        if (recorded) {
            ask = [this](const std::shared_ptr<CVTMessage>& message, std::function<void(bool)> answered) {
                asked.push_back(message);
                owed.push_back(std::move(answered));
            };
        }
        return CVTMacTableRoller::create({name, [this] { return cells; }, clock.ticker(), ask, [this] { return show_icons; }});
    }
    std::shared_ptr<Cell> cell(bool with_message = true, bool fetched = false) {
        auto c = std::make_shared<Cell>();
        if (with_message) c->message = std::make_shared<CVTMessage>();
        c->fetched = fetched;
        cells.push_back(c);
        return c;
    }
    void answer_next(bool final = false) {
        ASSERT_FALSE(owed.empty());
        auto answered = owed.front();
        owed.erase(owed.begin());
        answered(final);
    }
    static bool settle(const std::function<bool()>& done) { return main_queue::spin_until(done, 60s); }
};

TEST_F(AvatarRoller, PassesEveryTwoSecondsAskOneRowAtATimeAndNeverOverlap) {
    auto eligible = cell();
    cell(false);        // no message
    cell(true, true);   // avatar final
    auto second = cell();
    auto roller = make();
    EXPECT_EQ(clock.every, 2000ms);
    EXPECT_EQ(clock.starts, 1);

    // Nothing before the first two seconds.
    clock.advance(1999ms);
    EXPECT_TRUE(asked.empty());
    clock.advance(1ms);
    ASSERT_TRUE(settle([&] { return asked.size() == 1; }));
    EXPECT_EQ(asked[0], eligible->message);
    EXPECT_TRUE(roller->rolling);

    // The second row waits for the first answer; ticks while the pass runs start nothing.
    clock.advance(4000ms);
    main_queue::spin_until([] { return false; }, 50ms);
    EXPECT_EQ(asked.size(), 1u);
    answer_next();
    ASSERT_TRUE(settle([&] { return asked.size() == 2; }));
    EXPECT_EQ(asked[1], second->message);
    answer_next();
    ASSERT_TRUE(settle([&] { return !roller->rolling; }));

    // The rows are still not final: the next tick asks again. A final answer for the first row leaves only the
    // second to ask for from then on.
    clock.advance(2000ms);
    ASSERT_TRUE(settle([&] { return asked.size() == 3; }));
    EXPECT_EQ(asked[2], eligible->message);
    answer_next(true);
    EXPECT_TRUE(eligible->fetched);
    ASSERT_TRUE(settle([&] { return asked.size() == 4; }));
    answer_next();
    ASSERT_TRUE(settle([&] { return !roller->rolling; }));
    clock.advance(2000ms);
    ASSERT_TRUE(settle([&] { return asked.size() == 5; }));
    EXPECT_EQ(asked[4], second->message);
    EXPECT_FALSE(second->fetched);
}

TEST_F(AvatarRoller, WithoutShownIconsOrAnotherNameAPassAsksNothing) {
    cell();
    show_icons = false;
    auto roller = make();
    clock.advance(2000ms);
    ASSERT_TRUE(settle([&] { return !roller->rolling; }));
    EXPECT_TRUE(asked.empty());

    show_icons = true;
    auto other = make(true, "OTHER_ROLLER");
    clock.advance(2000ms);  // the newest ticker is the other roller's
    ASSERT_TRUE(settle([&] { return !other->rolling; }));
    EXPECT_TRUE(asked.empty());
}

TEST_F(AvatarRoller, InTheBackgroundNoPassRunsAndBecomingActiveStartsAfresh) {
    cell();
    cell();
    auto roller = make();
    clock.advance(2000ms);
    ASSERT_TRUE(settle([&] { return asked.size() == 1; }));

    // Resigning cancels what the pass still holds and stops the ticks.
    NotificationCenter::default_center().post(app_will_resign_active_noty);
    ASSERT_TRUE(settle([&] { return !clock.running(); }));
    answer_next();
    clock.advance(10000ms);
    main_queue::spin_until([] { return false; }, 50ms);
    EXPECT_EQ(asked.size(), 1u);

    // Becoming active: ticks again, and the first one starts a new pass even if the old one never ended.
    NotificationCenter::default_center().post(app_did_become_active_noty);
    ASSERT_TRUE(settle([&] { return clock.running(); }));
    EXPECT_FALSE(roller->rolling);
    clock.advance(2000ms);
    ASSERT_TRUE(settle([&] { return asked.size() == 2; }));
}

// With every avatar on screen final a pass stops the ticks, so the idle client is not woken every 2 seconds; a
// row showing an avatar that is not final starts them again, unless the application is in the background.
TEST_F(AvatarRoller, APassWithEveryAvatarFinalRestsUntilARowWakesIt) {
    auto row = cell(true, true);
    auto roller = make();
    clock.advance(2000ms);
    ASSERT_TRUE(settle([&] { return !clock.running(); })) << "nothing to ask for";

    row->message = std::make_shared<CVTMessage>();  // the row shows another thread
    row->fetched = false;
    roller->wake();
    ASSERT_TRUE(clock.running());
    clock.advance(2000ms);
    ASSERT_TRUE(settle([&] { return asked.size() == 1; }));
    EXPECT_EQ(asked[0], row->message);

    NotificationCenter::default_center().post(app_will_resign_active_noty);
    ASSERT_TRUE(settle([&] { return !clock.running(); }));
    roller->wake();
    EXPECT_FALSE(clock.running()) << "in the background";
}

TEST_F(AvatarRoller, NotAvailableMakesTheRowFinalSoItIsNotAskedAgain) {
    auto row = cell();
    // No hook installed, then the people subsystem's answer: each ends the pass with the row final.
    auto roller = make(false);
    auto& hooks = services->hooks<CVTMainWindowHooks>();
    int answers = 0;
    for (int round = 0; round < 2; ++round) {
        clock.advance(2000ms);
        ASSERT_TRUE(settle([&] { return !roller->rolling; })) << round;
        EXPECT_TRUE(row->fetched) << round;
        EXPECT_EQ(answers, round);
        if (round == 1) break;
        row->fetched = false;
        hooks.load_message_icon = [&](const std::shared_ptr<CVTMessage>& message, bool bw, bool fetch, auto done) {
            ++answers;
            EXPECT_TRUE(fetch);
            CVTIconCellUtility::load_message_icon(message, bw, fetch, std::move(done));
        };
    }
    // A final row is left alone by later passes.
    clock.advance(4000ms);
    ASSERT_TRUE(settle([&] { return !roller->rolling; }));
    EXPECT_EQ(answers, 1);
}

}  // namespace
}  // namespace vantor
