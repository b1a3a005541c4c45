// The checks before a send, over a real draft's model, with sheets answered by a recording presenter.
#include "DraftsTestEnvironment.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Drafts/Send/CVTComposerProxyMessageCheckSendUtility.h"
#include "Platform/Foundation/MainQueue.h"
#include "RecordingAlertPresenter.h"

namespace vantor::test {
namespace {

using namespace std::chrono_literals;

// Stands in for the window that check_send takes its presenter from: with window set to false,
// sheet_presenter() gives null, which the table's rows call a closed window. Each run makes its
// own Sheets, so titles recorded and answers prepared for one case can't reach the next.
struct Sheets {
    std::shared_ptr<RecordingAlertPresenter> presenter = std::make_shared<RecordingAlertPresenter>();
    bool window = true;
    // The presenter itself stays in place when the window is closed, so a test can still read from
    // it that nothing was shown.
    std::shared_ptr<CVTDraftAlertPresenter> sheet_presenter() const { return window ? presenter : nullptr; }
};

// Each row fills a fresh model over the same draft, runs the checks once and compares the decision
// and the titles shown, in order. The row "sender cancelled stops" pins the order: its subject is
// empty and its attachment has 6,000,000 bytes, yet only "Confirm Sender" is shown, because a
// refusal ends the chain.
TEST(SendChecks, EachCheckAsksOrPassesInOrder) {
    main_queue::adopt_current_thread();
    DraftsTestEnvironment env;
    // Only the object id leaves the transaction; main_record looks the draft up by it for every
    // model.
    auto draft = env.write([&](os::Transaction& t) { return env.create(t, composer_type::new_message, env.folders["INBOX"])->object_id(); });
    const CVTComposerAddress ann("ann@example.com", "Ann");
    const struct {
        const char* name;
        std::vector<CVTComposerAddress> to, reply_to;
        // Only the value "pref_ask" leads to a question here. No value, a mail address and a
        // number all pass silently.
        std::optional<PreferenceValue> default_sender;
        // An empty subject asks, while a single blank passes without a question.
        std::string subject;
        // Bytes of each attachment; their sum decides, not a single file. 4,000,000 + 999,999 =
        // 4,999,999 passes, 2,500,000 twice makes 5,000,000 and asks, and 20,000,000 + 6,300,000 =
        // 26,300,000 is refused outright.
        std::vector<long long> sizes;
        // Keyed by the alert's title. A 1 turns the question down (Cancel or Dismiss); a question
        // without an entry is agreed to, as the row "sender confirmed" expects.
        std::map<std::string, int> answers;
        // A closed window matters only once something has to be asked: the empty subject then
        // gives no send and no title, while a complete message still goes.
        bool window;
        bool send;
        std::vector<std::string> asked;
    } cases[] = {
        {"no recipient", {}, {}, {}, "Hi", {}, {}, true, false, {"No recipients"}},
        {"reply-to only", {}, {ann}, {}, "Hi", {}, {}, true, true, {}},
        {"sender confirmed", {ann}, {}, std::string("pref_ask"), "Hi", {}, {}, true, true, {"Confirm Sender"}},
        {"sender cancelled stops", {ann}, {}, std::string("pref_ask"), "", {6'000'000}, {{"Confirm Sender", 1}}, true, false,
         {"Confirm Sender"}},
        {"default sender is a mail", {ann}, {}, std::string(me), "Hi", {}, {}, true, true, {}},
        {"default sender is an account choice", {ann}, {}, 2LL, "Hi", {}, {}, true, true, {}},
        {"empty subject sent anyway, no attachments", {ann}, {}, {}, "", {}, {}, true, true, {"Empty Subject"}},
        {"empty subject dismissed", {ann}, {}, {}, "", {}, {{"Empty Subject", 1}}, true, false, {"Empty Subject"}},
        {"a blank subject is filled", {ann}, {}, {}, " ", {}, {}, true, true, {}},
        {"4,999,999 bytes pass", {ann}, {}, {}, "Hi", {4'000'000, 999'999}, {}, true, true, {}},
        {"5,000,000 bytes ask", {ann}, {}, {}, "Hi", {2'500'000, 2'500'000}, {}, true, true, {"Attachments size"}},
        {"large attachments dismissed", {ann}, {}, {}, "Hi", {5'000'000}, {{"Attachments size", 1}}, true, false,
         {"Attachments size"}},
        {"above Gmail's limit: nothing to send anyway", {ann}, {}, {}, "Hi", {20'000'000, 6'300'000}, {}, true, false,
         {"Attachments too large"}},
        {"window closed before a question", {ann}, {}, {}, "", {}, {}, false, false, {}},
        {"window closed, nothing to ask", {ann}, {}, {}, "Hi", {}, {}, false, true, {}},
    };
    for (const auto& c : cases) {
        // Written for every row, also when it holds no value, so that the choice of the row before
        // doesn't stay in force.
        DraftsTestEnvironment::preferences({{"pref_default_sender", c.default_sender}});
        // The attachments below are appended, not assigned, so a model reused across rows would
        // add up their sizes and cross the limits too early.
        auto model = CVTComposerProxyMessageUtility::create_composer_message(env.main_record<CVTLocalMessage>(draft),
                                                                             composer_appearance::light);
        model->to = c.to;
        model->reply_to = c.reply_to;
        model->subject = c.subject;
        for (auto size : c.sizes) {
            CVTComposerAttachment attachment;
            attachment.name = "file";
            attachment.size = size;
            model->attachments.push_back(attachment);
        }
        auto sheets = std::make_shared<Sheets>();
        sheets->window = c.window;
        sheets->presenter->answers = c.answers;
        int answers = 0;
        // Starts as the opposite of the expected decision, so the comparison below can pass only
        // if the callback has written it.
        bool send = !c.send;
        CVTComposerProxyMessageCheckSendUtility::check_send(*model, sheets, [&](bool go) {
            ++answers;
            send = go;
        });
        ASSERT_TRUE(main_queue::spin_until([&] { return answers > 0; }, 60s)) << c.name;
        // The condition is never true, so this uses up its 50 ms; its result is false by design
        // and isn't asserted.
        main_queue::spin_until([] { return false; }, std::chrono::milliseconds(50));  // a second answer would show here
        EXPECT_EQ(answers, 1) << c.name;
        EXPECT_EQ(send, c.send) << c.name;
        EXPECT_EQ(sheets->presenter->titles(), c.asked) << c.name;
    }
    // The preference is set through a static function rather than through env, so it is cleared
    // here instead of being left for later tests.
    DraftsTestEnvironment::preferences({{"pref_default_sender", std::nullopt}});
}

// One run that raises two questions, both agreed to for want of prepared answers, to pin their
// wording and buttons.
TEST(SendChecks, QuestionsNameTheSenderAndTheFormattedSize) {
    main_queue::adopt_current_thread();
    DraftsTestEnvironment env;
    auto draft = env.write([&](os::Transaction& t) { return env.create(t, composer_type::new_message, env.folders["INBOX"])->object_id(); });
    DraftsTestEnvironment::preferences({{"pref_default_sender", std::string("pref_ask")}});
    auto model = CVTComposerProxyMessageUtility::create_composer_message(env.main_record<CVTLocalMessage>(draft),
                                                                         composer_appearance::light);
    model->to = {CVTComposerAddress("ann@example.com", "")};
    model->subject = "Files";
    CVTComposerAttachment big;
    // The smallest total that still asks, as in the table above.
    big.size = 5'000'000;
    model->attachments = {big};
    auto sheets = std::make_shared<Sheets>();
    // Stays empty until the callback runs, which keeps "not answered yet" apart from "don't send".
    std::optional<bool> send;
    CVTComposerProxyMessageCheckSendUtility::check_send(*model, sheets, [&](bool go) { send = go; });
    ASSERT_TRUE(main_queue::spin_until([&] { return send.has_value(); }, 60s));
    EXPECT_TRUE(*send);
    // Must hold before the two alerts are read by index; it also shows that the sender is asked
    // about before the size.
    ASSERT_EQ(sheets->presenter->shown.size(), 2u);
    const auto& sender = sheets->presenter->shown[0];
    EXPECT_EQ(sender.text, "This message will be sent with " + model->sender->account_shadow->mail);
    EXPECT_EQ(sender.buttons, (std::vector<std::string>{"Confirm", "Cancel"}));
    const auto& size = sheets->presenter->shown[1];
    // A no-break space stands between number and unit, so an ordinary space would fail this
    // comparison.
    EXPECT_EQ(size.text, "Attachments size is 5.0\u00a0MB. Are you sure you want to send this message?");
    EXPECT_EQ(size.buttons, (std::vector<std::string>{"Send Anyway", "Dismiss"}));
    DraftsTestEnvironment::preferences({{"pref_default_sender", std::nullopt}});
}

// A recipient whose mail is no address stops the send with an alert naming it; Gmail never sees it.
TEST(SendChecks, AnInvalidRecipientStopsTheSendNamingIt) {
    main_queue::adopt_current_thread();
    DraftsTestEnvironment env;
    auto draft = env.write([&](os::Transaction& t) { return env.create(t, composer_type::new_message, env.folders["INBOX"])->object_id(); });
    const CVTComposerAddress ann("ann@example.com", "ann");
    const struct {
        const char* name;
        // A bad address in any of the four lists must stop the send, so the rows place one in
        // each.
        std::vector<CVTComposerAddress> to, cc, bcc, reply_to;
        // The recipient as the alert writes it: the name, then the mail in angle brackets, or the
        // brackets alone when the name is empty.
        std::string named;  // empty: the send goes on
    } cases[] = {
        {"valid everywhere", {ann}, {ann}, {ann}, {ann}, ""},
        {"quoted local parts and a domain literal", {{"\"john smith\"@example.com", "john"}},
         {{"\"j, d\"@example.com", ""}}, {{"ann@[192.0.2.7]", ""}}, {{"\"a\\\"b\"@example.org", ""}}, ""},
        {"no @", {ann, {"ann lee", ""}}, {}, {}, {}, "<ann lee>"},
        {"a blank inside", {ann}, {{"ann lee@example.com", "ann"}}, {}, {}, "ann <ann lee@example.com>"},
        {"a line break inside", {ann}, {}, {{"ann@example.com\r\nbcc: eve@evil.com", ""}}, {},
         "<ann@example.com\r\nbcc: eve@evil.com>"},
        {"two @", {ann}, {}, {}, {{"a@b@example.com", ""}}, "<a@b@example.com>"},
        {"empty domain, only a reply-to", {}, {}, {}, {{"ann@", ""}}, "<ann@>"},
        {"the first invalid is named", {{"x", ""}, {"y", ""}}, {}, {}, {}, "<x>"},
    };
    for (const auto& c : cases) {
        auto model = CVTComposerProxyMessageUtility::create_composer_message(env.main_record<CVTLocalMessage>(draft),
                                                                             composer_appearance::light);
        model->to = c.to;
        model->cc = c.cc;
        model->bcc = c.bcc;
        model->reply_to = c.reply_to;
        model->subject = "Hi";
        auto sheets = std::make_shared<Sheets>();
        std::optional<bool> send;
        CVTComposerProxyMessageCheckSendUtility::check_send(*model, sheets, [&](bool go) { send = go; });
        ASSERT_TRUE(main_queue::spin_until([&] { return send.has_value(); }, 60s)) << c.name;
        EXPECT_EQ(*send, c.named.empty()) << c.name;
        if (c.named.empty()) {
            EXPECT_TRUE(sheets->presenter->shown.empty()) << c.name;
            // A row that goes on has no alert, so the checks below, which read shown[0], don't
            // apply to it.
            continue;
        }
        ASSERT_EQ(sheets->presenter->shown.size(), 1u) << c.name;
        const auto& alert = sheets->presenter->shown[0];
        EXPECT_EQ(alert.title, "Invalid recipient") << c.name;
        // Only the recipient's part of the text is fixed here; the whole text is printed if it is
        // missing.
        EXPECT_NE(alert.text.find(c.named), std::string::npos) << c.name << ": " << alert.text;
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Dismiss"})) << c.name;
    }
}

}  // namespace
}  // namespace vantor::test
