// Composer commands through the action manager into the compose entry: the message each refers to, the open
// parameters of the draft made on the composer manager's queue, attachments fetched first, and drafts that
// cannot be edited now.
#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Manager/CVTActionManager.h"
#include "Drafts/DraftsInstall.h"
#include "Drafts/Entry/CVTComposeEntry.h"
#include "Drafts/Entry/CVTComposerMacManager.h"
#include "Drafts/Entry/MailtoLink.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Core/Singletons/CVTLogger.h"
#include "DraftsTestEnvironment.h"
#include "RecordingAlertPresenter.h"
#include "Store/Model/CVTThread.h"

namespace vantor::test {
namespace {

using namespace std::chrono_literals;

// Drives composer commands through the action manager and compose entry, with hooks in place of
// the composer window. Each hook leaves a trace: finished drafts go to launched, and the order of
// side effects goes to events. command() spins the main queue until the request's block has
// answered and, if a composer is expected, until launched has grown. Tests that call the compose
// entry directly do that second wait themselves. The hooks capture this, so the destructor first
// lets the composer queue finish.
struct EntryEnvironment : DraftsTestEnvironment {
    std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
    std::vector<std::shared_ptr<CVTLocalMessage>> launched;
    std::vector<std::string> events;  // the download view and the launches, in order
    // The zguids that the hook below treats as open in a composer. It starts empty, so a draft
    // counts as closed until a test inserts its zguid.
    std::set<std::string> open_drafts;

    EntryEnvironment() {
        main_queue::adopt_current_thread();
        drafts::install(Services::current());
        auto& hooks = Services::current().hooks<ComposerManagerHooks>();
        hooks.alerts = alerts;
        // An unexpected error fails the test but does not stop it. The launch is recorded all the
        // same, so a wait for launched to grow ends at once instead of running out its 60 seconds.
        hooks.launch_composer_completion = [this](const std::shared_ptr<CVTLocalMessage>& draft, const std::optional<CVTError>& error) {
            EXPECT_FALSE(error) << error->text();
            events.push_back("launch");
            launched.push_back(draft);
        };
        // A draft that is not open leaves no event, so "front" in events means a composer was
        // really found for that zguid.
        hooks.front_composer_of_draft = [this](const std::string& zguid) {
            if (!open_drafts.contains(zguid)) return false;
            events.push_back("front");
            return true;
        };
        // The returned function takes the view down again. Logging from both ends lets a test
        // check that the view was dismissed and when.
        hooks.present_fetch_attachments = [this]() -> std::function<void()> {
            events.push_back("present");
            return [this] { events.push_back("dismiss"); };
        };
        // A command given a thread instead of a message depends on the current folder, so one has
        // to be selected before any command runs.
        CVTAccountManager::shared()->my_selected_folder = main_record<CVTFolder>(folders["INBOX"]);
    }
    ~EntryEnvironment() {
        // This wait comes first because work still on the queue could reach the hooks, and through
        // them the members that are destroyed after this body.
        CVTComposerMacManager::shared().composer_queue.wait_until_all_finished();
        CVTAccountManager::shared()->my_selected_folder = nullptr;
        // The kinds test leaves this preference at 1, so it is put back to unset here, where a
        // plain reply stays a reply.
        preferences({{"pref_always_reply_all", std::nullopt}});
    }

    // Runs the command as the interface does; the request's block and the launched draft, if any.
    std::optional<CVTError> command(cvt_action_type kind, CVTActionArguments arguments, bool launches = true) {
        // The outer optional tells whether the block was called, the inner one holds the error it
        // was given. A success, which passes no error, therefore still counts as an answer.
        std::optional<std::optional<CVTError>> answered;
        arguments.block = [&](std::optional<CVTError> error) { answered = error; };
        // Counted before the command runs, so a launch that happens inside run_action is not
        // missed by the wait below.
        const auto before = launched.size();
        CVTActionManager::shared().run_action(kind, std::move(arguments));
        EXPECT_TRUE(main_queue::spin_until([&] { return answered.has_value(); }, 60s));
        // The answer and the launch are separate signals, so having the first does not prove the
        // second. A command expected to fail passes false here and skips the wait.
        if (launches) {
            EXPECT_TRUE(main_queue::spin_until([&] { return launched.size() > before; }, 60s));
        }
        // After a timeout this also returns no error, as a success does, but the expectation above
        // has then already failed the test.
        return answered.value_or(std::nullopt);
    }
    // Needs at least one launch, as back() on an empty vector is undefined.
    composer_type last_type() { return composer_type_from_raw(launched.back()->composerType()); }
};

TEST(ComposeEntry, CommandsOpenDraftsOfTheirKindAndMessage) {
    EntryEnvironment env;
    auto first = env.served("Date: Tue, 14 Nov 2023 22:13:20 +0000\r\nMessage-ID: <plans1@example.com>\r\n"
                            "From: Ann <ann@example.com>\r\nTo: me@vantor.test\r\nSubject: Plans\r\n\r\nOne\r\n");
    // Names the first message in In-Reply-To and References, which puts both in one thread, and is
    // dated a day later, so which one is newest is clear.
    auto newest = env.served("Date: Wed, 15 Nov 2023 22:13:20 +0000\r\nMessage-ID: <plans2@example.com>\r\n"
                             "In-Reply-To: <plans1@example.com>\r\nReferences: <plans1@example.com>\r\n"
                             "From: Bob <bob@example.com>\r\nTo: me@vantor.test\r\nSubject: Re: Plans\r\n\r\nTwo\r\n");
    auto message = env.main_record<CVTMessage>(first);
    ASSERT_EQ(message->thread(), env.main_record<CVTMessage>(newest)->thread());

    // The preference turns only a reply into a reply to all, and only when it is 1. Unset and 0
    // both keep the reply, and a forward stays a forward even with 1.
    const struct {
        const char* name;
        cvt_action_type kind;
        std::optional<PreferenceValue> always_reply_all;
        composer_type type;
    } kinds[] = {
        {"reply", cvt_action_type::reply, std::nullopt, composer_type::reply},
        {"reply, always reply all 0", cvt_action_type::reply, 0LL, composer_type::reply},
        {"reply, always reply all 1", cvt_action_type::reply, 1LL, composer_type::reply_all},
        {"forward", cvt_action_type::forward, 1LL, composer_type::forward},
    };
    for (const auto& c : kinds) {
        // Set for every case, the unset one included, so that no case inherits the value of the
        // one before.
        DraftsTestEnvironment::preferences({{"pref_always_reply_all", c.always_reply_all}});
        CVTActionArguments arguments;
        arguments.compose_message = message;
        EXPECT_FALSE(env.command(c.kind, std::move(arguments))) << c.name;
        EXPECT_EQ(env.last_type(), c.type) << c.name;
        // The message named in the command is the older of the thread, so this also shows that the
        // newest one does not replace it.
        EXPECT_EQ(env.launched.back()->replyMessage()->object_id(), first) << c.name;
    }

    // A thread: its newest message in the current folder is answered.
    CVTActionArguments on_thread;
    on_thread.threads = std::vector{message->thread()};
    EXPECT_FALSE(env.command(cvt_action_type::reply_all, std::move(on_thread)));
    EXPECT_EQ(env.launched.back()->replyMessage()->object_id(), newest);

    // compose needs no message; the others do.
    EXPECT_FALSE(env.command(cvt_action_type::compose, {}));
    EXPECT_EQ(env.last_type(), composer_type::new_message);
    EXPECT_FALSE(env.launched.back()->replyMessage());
    const auto made = env.launched.size();
    EXPECT_EQ(env.command(cvt_action_type::forward, {}, false), CVTError(draft_error::missing_composer_message));
    CVTComposerMacManager::shared().composer_queue.wait_until_all_finished();
    // The condition is never true, so this simply runs the main queue for 100 ms. A launch posted
    // there by the finished composer queue would get its turn before the count is compared.
    main_queue::spin_until([] { return false; }, 100ms);
    EXPECT_EQ(env.launched.size(), made) << "no composer without a message";
    EXPECT_EQ(std::count(env.events.begin(), env.events.end(), "present"), 0) << "no download view without attachments";
}

TEST(ComposeEntry, TheDownloadViewComesAndGoesBeforeTheComposerOpensEvenWhenTheFetchFails) {
    EntryEnvironment env;
    const std::string multipart =
        "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\nMessage-ID: <files@example.com>\r\nFrom: Ann <ann@example.com>\r\n"
        "To: me@vantor.test\r\nSubject: Files\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nSee attached\r\n--b\r\nContent-Type: application/pdf\r\n"
        "Content-Disposition: attachment; filename=report.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "JVBERi0xLjQgcmVwb3J0\r\n--b--\r\n";
    // The failing round comes first, and each round serves a message of its own and starts with
    // empty events.
    for (bool fail : {true, false}) {
        env.events.clear();
        auto message = env.served(multipart);
        if (fail) {
            testpeer::Fault fault;
            // The prefix covers a request for any message id, so the test need not know the id of
            // the one just served.
            fault.path_prefix = "/gmail/v1/users/me/messages/";
            fault.status = 500;
            content_peer().inject_fault(fault);
        }
        CVTActionArguments arguments;
        arguments.compose_message = env.main_record<CVTMessage>(message);
        EXPECT_FALSE(env.command(cvt_action_type::forward, std::move(arguments)));
        // Cleared only once the command has returned, which is after the launch and so after the
        // fetch that was meant to fail.
        content_peer().clear_faults();
        EXPECT_EQ(env.events, (std::vector<std::string>{"present", "dismiss", "launch"})) << (fail ? "failed" : "fetched");
    }
}

TEST(ComposeEntry, SendLogsOpensADraftToSupportCarryingTheLogFiles) {
    EntryEnvironment env;
    EXPECT_TRUE(CVTLogger::shared().can_send_logs()) << "the menu item is enabled once the drafts are in";
    SendLogsRequest request{"support@vantor.test", "Support", "Vantor Linux [1.2 - 1.2]", {}};
    for (const char* name : {"mail-vantor.log", "mail-vantor.1.log"}) {
        auto path = env.home.path() / name;
        env.write_file(path.string(), std::string("lines of ") + name);
        // The size is read after the file is written, so it matches the content: 24 bytes for
        // "lines of mail-vantor.log".
        request.files.push_back({path, name, static_cast<long long>(std::filesystem::file_size(path))});
    }
    const auto before = env.launched.size();
    CVTComposeEntry::send_logs(request);
    ASSERT_TRUE(main_queue::spin_until([&] { return env.launched.size() > before; }, 60s));
    EXPECT_EQ(env.last_type(), composer_type::custom);
    auto model = CVTComposerProxyMessageUtility::create_composer_message(env.launched.back(), composer_appearance::light);
    EXPECT_EQ(model->subject, "Vantor Linux [1.2 - 1.2]");
    ASSERT_EQ(model->to.size(), 1u);
    EXPECT_EQ(model->to[0].mail(), "support@vantor.test");
    EXPECT_EQ(model->to[0].name(), "Support");
    std::set<std::string> attached;
    // Pairs each name with the content read from its local file, so swapped or empty files would
    // show. The set makes the order of attachments irrelevant.
    for (const auto& a : model->attachments) {
        std::ifstream in(a.local_url);
        attached.insert(a.name + ": " + std::string(std::istreambuf_iterator<char>(in), {}));
    }
    EXPECT_EQ(attached, (std::set<std::string>{"mail-vantor.log: lines of mail-vantor.log",
                                                "mail-vantor.1.log: lines of mail-vantor.1.log"}));
}

// The desktop hands the mail handler a link: its addresses, subject and body make the new message, its body
// stays text, and nothing else it names (an attachment, a header) reaches the draft.
TEST(ComposeEntry, AMailtoLinkOpensANewMessageWithItsOwnFieldsOnly) {
    EntryEnvironment env;
    EXPECT_FALSE(composer_bag_for_mailto("https://example.com/?to=ann@example.com"));
    // A link with 71,680 characters before the @ gives no bag at all, rather than a shortened
    // address.
    EXPECT_FALSE(composer_bag_for_mailto("mailto:" + std::string(70 * 1024, 'a') + "@example.com"));
    // The scheme and BCC are in capitals to show that case does not matter. Of the three
    // recipients, "nobody" has no @ and is dropped, while %40 and %3C...%3E decode to an address
    // and a named address.
    auto bag = composer_bag_for_mailto(
        "MAILTO:ann%40example.com,Bob%20%3Cbob@example.com%3E,nobody?cc=carl@example.com&BCC=dee@example.com"
        "&subject=Plans%0D%0Afor%20lunch&body=Hi%20%3Cb%3Eall%3C/b%3E%0D%0A%0D%0Abye&attach=/etc/passwd"
        "&in-reply-to=%3Cx@example.com%3E#fragment");
    ASSERT_TRUE(bag);
    const auto before = env.launched.size();
    CVTComposeEntry::compose_custom(std::make_shared<CVTComposerInfoBag>(std::move(*bag)));
    ASSERT_TRUE(main_queue::spin_until([&] { return env.launched.size() > before; }, 60s));
    EXPECT_EQ(env.last_type(), composer_type::custom);
    auto model = CVTComposerProxyMessageUtility::create_composer_message(env.launched.back(), composer_appearance::light);
    auto mails = [](const std::vector<CVTComposerAddress>& list) {
        std::vector<std::string> out;
        for (const auto& a : list) out.push_back(a.name().empty() ? a.mail() : a.name() + " <" + a.mail() + ">");
        return out;
    };
    EXPECT_EQ(mails(model->to), (std::vector<std::string>{"ann@example.com", "Bob <bob@example.com>"}));
    EXPECT_EQ(mails(model->cc), (std::vector<std::string>{"carl@example.com"}));
    EXPECT_EQ(mails(model->bcc), (std::vector<std::string>{"dee@example.com"}));
    // %0D%0A decodes to CR and LF, and each becomes one space, hence the two spaces. The subject
    // stays on a single line.
    EXPECT_EQ(model->subject, "Plans  for lunch");
    auto html = env.launched.back()->html().value_or("");
    EXPECT_NE(html.find("Hi &lt;b&gt;all&lt;/b&gt;"), std::string::npos) << html;
    EXPECT_EQ(html.find("<b>"), std::string::npos) << html;
    EXPECT_NE(html.find("bye"), std::string::npos) << html;
    EXPECT_TRUE(model->attachments.empty());
}

TEST(ComposeEntry, DraftsBeingSentOrOpenAreNotOpenedAgain) {
    EntryEnvironment env;
    // Only the object id leaves the transaction. The record used below is then read anew for the
    // main thread.
    auto draft = env.write([&](os::Transaction& t) { return env.create(t, composer_type::new_message, env.folders["INBOX"])->object_id(); });
    auto record = env.main_record<CVTLocalMessage>(draft);
    auto zguid = record->zguid().value_or("");

    env.open_drafts.insert(zguid);
    CVTActionManager::shared().edit_draft(record);
    ASSERT_TRUE(main_queue::spin_until([&] { return !env.events.empty(); }, 60s));
    EXPECT_EQ(env.events, std::vector<std::string>{"front"});

    // With the zguid gone the front hook returns false, so the same call now has to launch an
    // editor. launched is still empty at this point, which the wait below relies on.
    env.open_drafts.clear();
    env.events.clear();
    CVTActionManager::shared().edit_draft(record);
    ASSERT_TRUE(main_queue::spin_until([&] { return !env.launched.empty(); }, 60s));
    EXPECT_EQ(env.last_type(), composer_type::editor);
    EXPECT_TRUE(env.alerts->shown.empty());
    EXPECT_FALSE(CVTComposeEntry::can_edit_draft(nullptr));
}

}  // namespace
}  // namespace vantor::test
