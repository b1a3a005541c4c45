/*
 * Drives the add-account sheet with real GTK widgets, so it needs a display. locate() puts a
 * country into the shared CVTLocalInfo, present() has the factory show the sheet, and the test
 * then presses the button or closes the window and reads the answer from a recording delegate. The
 * sheet appears and goes away through the main loop, so both are awaited with spin_until, and
 * factory->current() tells whether it is open.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <unicode/locid.h>

#include "Accounts/LocalInfo/CVTLocalInfo.h"
#include "Accounts/ui/CVTAddAccountViewController.h"
#include "Platform/Foundation/MainQueue.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

// Keeps the answers in a list and not just the last one, so a test can tell a single answer from a
// repeated one.
class RecordingResult : public CVTAddAccountResultViewControllerProtocol {
public:
    void add_account_did_choose(const CVTAccountPushNewsletterChoose& choice) override { choices.push_back(choice); }
    std::vector<CVTAccountPushNewsletterChoose> choices;
};

class AddAccountSheetTest : public ::testing::Test {
protected:
    // GTK has to be initialised before the first widget is made. The fixed ICU default locale
    // keeps the results independent of the machine's own region.
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale::getUS(), status);
    }
    // CVTLocalInfo is shared by the whole process, so it is reset before and after a test to keep
    // a country from leaking into the next one.
    void SetUp() override { CVTLocalInfo::shared().reset(); }
    void TearDown() override { CVTLocalInfo::shared().reset(); }

    // Stands in for the real lookup with an operation that finishes at once with a one-entry
    // table. The queue is waited for, so the result is there when apply_local_info reads it.
    void locate(const std::string& country_code) {
        auto op = make_op<CVTOperation<LocalInfoTable>>();
        op->execute_block = [country_code](const CVTBaseOperation::Ptr& o) {
            o->finish_result(LocalInfoTable{{"country_code", country_code}});
        };
        OperationQueue queue("locate", 1);
        queue.add_operations({op}, true);
        CVTLocalInfo::apply_local_info(*op, CVTLocalInfo::shared());
    }

    // Asks the factory for the sheet and waits until it is on screen.
    CVTAddAccountViewController* present(const std::shared_ptr<CVTAddAccountCreateViewController>& factory,
                                         std::shared_ptr<CVTAddAccountResultViewControllerProtocol> result) {
        // The delay is short to keep the test quick, but not zero, because the next check needs a
        // moment when no sheet exists yet.
        factory->delay_seconds = 0.05;
        factory->present_add_account_sheet(nullptr, std::move(result));
        EXPECT_EQ(factory->current(), nullptr);  // shown after the delay, not at once
        EXPECT_TRUE(main_queue::spin_until([&] { return factory->current() != nullptr; }, 5s));
        // A user can press the button only once the window is on screen.
        EXPECT_TRUE(main_queue::spin_until(
            [&] { return factory->current() && factory->current()->window().get_mapped(); }, 5s));
        // The result is null if the wait ran out, so callers assert on it first. They use the
        // sheet only until current() turns null.
        return factory->current();
    }
};

TEST_F(AddAccountSheetTest, ContinueAnswersTheChoiceAndClosesTheWindow) {
    struct Case {
        std::string country;
        bool tick_push;
        CVTAccountPushNewsletterChoose expected;
    };
    // The expected pair is push, then newsletter. FR lies in the European Union, so its newsletter
    // box starts unticked. The third case ticks push and leaves the newsletter as it started.
    const Case cases[] = {
        {"US", false, {false, true}},  // outside the European Union the newsletter starts ticked
        {"FR", false, {false, false}},
        {"US", true, {true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.country);
        locate(c.country);
        auto factory = std::make_shared<CVTAddAccountCreateViewController>();
        auto result = std::make_shared<RecordingResult>();
        auto* sheet = present(factory, result);
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->window().get_modal());
        EXPECT_FALSE(sheet->window().get_deletable());
        EXPECT_FALSE(sheet->window().get_resizable());
        EXPECT_EQ(sheet->title_label->get_text(), "Mail Vantor");
        EXPECT_EQ(sheet->go_btn->get_label(), "GO");
        EXPECT_EQ(sheet->privacy_btn->get_label(), "Privacy Policy");
        EXPECT_EQ(sheet->terms_btn->get_label(), "Term of Service");
        EXPECT_FALSE(sheet->push_btn->get_active());
        if (c.tick_push) sheet->push_btn->set_active(true);

        // Emitting the signal runs the handlers before it returns, so the answer can be checked
        // straight away. The closing comes later and is awaited.
        g_signal_emit_by_name(sheet->go_btn->gobj(), "clicked");
        ASSERT_EQ(result->choices.size(), 1u);
        EXPECT_EQ(result->choices[0].push, c.expected.push);
        EXPECT_EQ(result->choices[0].newsletter, c.expected.newsletter);
        EXPECT_TRUE(main_queue::spin_until([&] { return factory->current() == nullptr; }, 5s));
    }
}

TEST_F(AddAccountSheetTest, ClosingTheWindowAnswersPushOffNewsletterOff) {
    // With US the newsletter box starts ticked, so the false expected below shows that closing
    // ignores the boxes instead of reading them.
    locate("US");
    auto factory = std::make_shared<CVTAddAccountCreateViewController>();
    auto result = std::make_shared<RecordingResult>();
    auto* sheet = present(factory, result);
    ASSERT_NE(sheet, nullptr);
    sheet->push_btn->set_active(true);  // a tick that was never confirmed
    sheet->window().close();             // what the window manager's close does
    ASSERT_EQ(result->choices.size(), 1u);
    EXPECT_FALSE(result->choices[0].push);
    EXPECT_FALSE(result->choices[0].newsletter);
    EXPECT_TRUE(main_queue::spin_until([&] { return factory->current() == nullptr; }, 5s));
    // Counted again once the sheet is gone: taking it down must not send a second answer.
    EXPECT_EQ(result->choices.size(), 1u);
}

TEST_F(AddAccountSheetTest, ContinueWithoutADelegateStillCloses) {
    auto factory = std::make_shared<CVTAddAccountCreateViewController>();
    // The null delegate means there is nobody to answer, so the closing is the only effect to
    // check.
    auto* sheet = present(factory, nullptr);
    ASSERT_NE(sheet, nullptr);
    g_signal_emit_by_name(sheet->go_btn->gobj(), "clicked");
    EXPECT_TRUE(main_queue::spin_until([&] { return factory->current() == nullptr; }, 5s));
}

TEST_F(AddAccountSheetTest, BackgroundIsLighterInDarkAppearance) {
    // The colour is white both times. Only the opacity changes: 1 in the light appearance, 0.2 in
    // the dark one.
    EXPECT_NE(CVTAddAccountViewController::background_css(false).find("rgba(255,255,255,1)"), std::string::npos);
    EXPECT_NE(CVTAddAccountViewController::background_css(true).find("rgba(255,255,255,0.2)"), std::string::npos);
}

}  // namespace
