// The composer's draft session over a real store and a real draft: auto-save on a clock the test moves, the
// close matrix with a settable network and a save that can fail, and the order of a send. The draft actions it
// asks for are recorded with their flags (the actions themselves run against the test server in the drafts'
// tests).
#include <map>

#include "../Drafts/DraftsTestEnvironment.h"
#include "../Drafts/RecordingAlertPresenter.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "Composer/Saving/ComposerDraftSession.h"
#include "Drafts/Composer/CVTComposerDraftOperations.h"
#include "Drafts/DraftsInstall.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "LogCapture.h"

namespace vantor::test {
namespace {

using namespace std::chrono_literals;

// A clock the test moves: its timers fire when the time passes their next tick.
class FakeClock : public ComposerClock {
public:
    // The clock keeps a raw pointer to the timer and the timer one to the clock, so the clock must
    // outlive its timers; the destructor takes the timer off the clock's list.
    struct Timer : ComposerTimer {
        FakeClock* clock = nullptr;
        std::chrono::duration<double> interval{};
        std::function<void()> handler;
        bool running = false;
        TimePoint next{};
        void start() override {
            // Starting a running timer leaves its next tick where it was; counting anew would let
            // repeated starts push the tick away for good.
            if (running) return;
            running = true;
            // Counted from the clock's present time, so a timer paused and started again waits a
            // full interval, not the rest of the old one.
            next = clock->now_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
        }
        void pause() override { running = false; }
        bool is_running() const override { return running; }
        ~Timer() override { std::erase(clock->timers_, this); }
    };

    TimePoint now() const override { return now_; }
    // The caller owns the timer, and the clock only lists it. It comes back stopped: until start()
    // runs, advance passes it over.
    std::unique_ptr<ComposerTimer> make_timer(std::chrono::duration<double> interval, std::function<void()> handler) override {
        auto timer = std::make_unique<Timer>();
        timer->clock = this;
        timer->interval = interval;
        timer->handler = std::move(handler);
        timers_.push_back(timer.get());
        return timer;
    }
    // Moves the time on; every tick that passes runs, then the main queue gets its turn.
    void advance(std::chrono::steady_clock::duration by) {
        // Each round runs the earliest tick still due, so ticks of several timers come in time
        // order and one timer can fire more than once: with a 5 s interval, 10 s bring two ticks.
        // The interval must be above zero, or a running timer stays due and the loop never ends.
        auto until = now_ + by;
        while (true) {
            Timer* due = nullptr;
            for (auto* t : timers_) {
                // A tick that falls exactly on the end counts: after 4 s and then 1 s more, a 5 s
                // timer fires. Of two ticks at the same time the timer made first goes first.
                if (t->running && t->next <= until && (!due || t->next < due->next)) due = t;
            }
            if (!due) break;
            // The clock stands at the tick's own time while the handler runs, so a timer started
            // there counts from the tick and not from the end of the whole move.
            now_ = due->next;
            // Moved on before the handler runs: the handler may pause, restart or destroy this
            // timer, and due is not touched again afterwards.
            due->next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(due->interval);
            // A copy, because a handler that destroys its timer would otherwise destroy the
            // function it is running in.
            auto handler = due->handler;
            handler();
            main_queue::spin_until([] { return false; }, 20ms);
        }
        // The time left after the last tick, or all of it when none was due, still passes.
        now_ = until;
    }
    // The tests read auto-save's state from this count: 1 while it is active, 0 once the window
    // closed or a send took over.
    std::size_t running_timers() const {
        return std::count_if(timers_.begin(), timers_.end(), [](auto* t) { return t->running; });
    }

private:
    TimePoint now_{};
    std::vector<Timer*> timers_;
};

// One draft action as the session asked for it. Equality covers the type and all four flags, so
// comparing whole vectors also checks how many actions were asked for and in which order.
struct AskedAction {
    cvt_action_type type;
    std::int16_t delete_local, send_archive, include_attachments, end_editing;
    bool operator==(const AskedAction&) const = default;
};
// GoogleTest calls this for a failed comparison. The flags are printed without gaps in the order
// they are declared: update_action(1, 1, 1) shows as 1011, the 0 being send_archive.
void PrintTo(const AskedAction& a, std::ostream* os) {
    *os << "{" << static_cast<int>(a.type) << " " << a.delete_local << a.send_archive << a.include_attachments << a.end_editing << "}";
}
// Takes no send_archive, which is 0 for every expected upload. The tests use (0, 1, 0) for an
// auto-save's upload and (1, 1, 1) for the last one at a close.
AskedAction update_action(std::int16_t delete_local, std::int16_t include_attachments, std::int16_t end_editing) {
    return {cvt_action_type::update_draft, delete_local, 0, include_attachments, end_editing};
}
const AskedAction delete_action{cvt_action_type::delete_draft, 1, 0, 1, 0};

// A draft session with its window, clock, network and draft actions replaced by members the test
// sets or reads, while the store and the save into it are real. The session's callbacks capture
// this object, so it must stay in place and outlive the work it has queued.
struct SessionEnvironment : DraftsTestEnvironment {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<RecordingAlertPresenter> sheets = std::make_shared<RecordingAlertPresenter>();
    bool window_gone = false;  // no sheets any more
    // Asked through a port at the moment the session wants to know, so a test can change it
    // midway.
    bool reachable = true;
    // Each stays in force until the test resets it, so it fails every save or upload made
    // meanwhile.
    std::optional<CVTError> save_fails, upload_fails;
    // While set, a save is parked in held_saves and its completion does not come, which keeps the
    // pass that asked for it unfinished until the test calls the parked function.
    bool hold_saves = false;
    std::vector<std::function<void()>> held_saves;
    std::vector<AskedAction> actions;
    std::vector<std::string> events;  // hide, save, saved, show, close, and the actions' types
    std::vector<CVTError> errors;
    os::ObjectID draft;
    std::shared_ptr<ComposerDraftSession> session;

    explicit SessionEnvironment(composer_type type = composer_type::new_message) {
        main_queue::adopt_current_thread();
        drafts::install(Services::current());
        // Stands for the folder the user has open; the destructor clears it, since the manager is
        // shared and outlives this environment.
        CVTAccountManager::shared()->my_selected_folder = main_record<CVTFolder>(folders["INBOX"]);
        // A reply answers a served message; an edited draft is a draft opened again.
        std::optional<os::ObjectID> answered;
        if (type == composer_type::reply) answered = served(mail_text("From: Ann <ann@example.com>\r\nTo: me@vantor.test\r\nSubject: s\r\n"));
        draft = write([&](os::Transaction& t) {
            // A draft opened again starts out as an ordinary new message; only the stored type,
            // set on the next line, makes it an editor draft.
            auto d = create(t, type == composer_type::editor ? composer_type::new_message : type, folders["INBOX"], answered);
            d->set_composerType(static_cast<std::int16_t>(type));
            return d->object_id();
        });
        auto record = main_record<CVTLocalMessage>(draft);
        ComposerSessionWindow window;
        // Asked anew each time, so the test can take the window away after the session was built;
        // null then means that nothing can be asked.
        window.sheets = [this]() -> std::shared_ptr<CVTDraftAlertPresenter> {
            if (window_gone) return nullptr;
            return sheets;
        };
        window.hide = [this] { events.push_back("hide"); };
        window.show = [this] { events.push_back("show"); };
        window.finish_close = [this] { events.push_back("close"); };
        window.present_error = [this](const CVTError& e) { errors.push_back(e); };
        ComposerDraftSession::Ports ports;
        ports.clock = clock;
        ports.reachable = [this] { return reachable; };
        ports.run_draft_action = [this](cvt_action_type type, const ComposerDraftSession::DraftInfo& info,
                                        ComposerDraftSession::ActionCompletion completion) {
            // The flags are copied when the action is asked for, so later changes to info do not
            // alter the record.
            actions.push_back({type, info->delete_local, info->send_archive, info->include_attachments, info->end_editing});
            events.push_back(std::string(name_of(type)));
            // Only an upload can be made to fail; delete and send report success.
            auto error = type == cvt_action_type::update_draft ? upload_fails : std::nullopt;
            // Answered through the main queue rather than from inside the call, so the session has
            // to cope with a completion that comes later, and a test has to let the main queue run
            // to see it.
            main_queue::async([completion, error] { completion(error); });
        };
        // The real save, unless the test makes it fail or holds it.
        ports.update_draft = [this](ComposerDraftSession::SaveCompletion completion) {
            // Recorded before the save is held or fails. A failed one set through save_fails thus
            // leaves "save" with no "saved" after it, as the failed send below expects.
            events.push_back("save");
            // Looks at save_fails when it runs, not when it was asked for, so a held save meets
            // whatever the test has set by the time it is released.
            auto run = [this, completion] {
                if (save_fails) return completion(nullptr, save_fails);
                CVTComposerDraftOperations<ComposerDraftSession>::update_draft(
                    session, [this, completion](const auto& info, const std::optional<CVTError>& error) {
                        events.push_back(error ? "save failed" : "saved");
                        completion(info, error);
                    });
            };
            if (hold_saves) return held_saves.push_back(run);
            run();
        };
        session = std::make_shared<ComposerDraftSession>(
            CVTComposerProxyMessageUtility::create_composer_message(record, composer_appearance::light),
            store->monitor_object<CVTLocalMessage>(draft), std::move(window), ports);
        // Started only after the member is assigned, because the update_draft port passes session
        // on to the real save.
        session->start();
    }
    // Work still on the composer queue, and the answers it sends to the main queue, use this
    // object; both run out before the members go.
    ~SessionEnvironment() {
        session->composer_queue->wait_until_all_finished();
        main_queue::spin_until([] { return false; }, 20ms);
        CVTAccountManager::shared()->my_selected_folder = nullptr;
    }

    static std::string_view name_of(cvt_action_type type) {
        switch (type) {
            case cvt_action_type::update_draft: return "upload";
            case cvt_action_type::delete_draft: return "delete";
            case cvt_action_type::send_draft: return "send";
            default: return "other";
        }
    }
    CVTComposerProxyMessage& model() { return *session->composer_message; }
    // A change as the editor makes it: the text, then the mark, applied on the main queue.
    void type_text(const std::string& subject) {
        model().subject = subject;
        model().set_modified(true);
        // The mark is applied later on the main queue; without this wait a clock moved at once
        // could tick before the draft counts as changed.
        ASSERT_TRUE(main_queue::spin_until([&] { return model().is_modified(); }, 10s));
    }
    // Waits for the composer queue and then lets the main queue run, so that a finished save shows
    // in the main record. A draft without a subject gives "", which is how the tests see that
    // nothing was saved.
    std::string stored_subject() {
        session->composer_queue->wait_until_all_finished();
        main_queue::spin_until([] { return false; }, 20ms);
        return main_record<CVTLocalMessage>(draft)->subject().value_or("");
    }
    // Runs the main queue until the window has answered (closed, or a sheet, or an error), with a bound.
    void settle() {
        session->composer_queue->wait_until_all_finished();
        main_queue::spin_until([] { return false; }, 100ms);
        session->composer_queue->wait_until_all_finished();
        main_queue::spin_until([] { return false; }, 50ms);
    }
    bool closed() const { return std::find(events.begin(), events.end(), "close") != events.end(); }
};

TEST(ComposerAutoSave, SavesEveryFiveSecondsWhileChangedAndUploadsOnlyWhenReachable) {
    SessionEnvironment env;
    env.clock->advance(5s);
    EXPECT_TRUE(env.events.empty()) << "nothing changed: no save";

    env.type_text("First words");
    // The clock stands at 5 s after the first move, so this one ends at 9 s, short of the next
    // tick at 10 s; the 1 s below reaches it.
    env.clock->advance(4s);
    EXPECT_TRUE(env.events.empty()) << "not before five seconds";
    env.clock->advance(1s);
    EXPECT_EQ(env.stored_subject(), "First words");
    env.settle();
    EXPECT_EQ(env.actions, std::vector<AskedAction>{update_action(0, 1, 0)}) << "every upload carries the attachments";
    EXPECT_FALSE(env.model().is_modified());
    EXPECT_FALSE(env.session->auto_saving);

    // Gmail's host gone: every pass still saves locally, and the upload waits until the host is back.
    env.reachable = false;
    // Changing reachable tells the session nothing by itself; this call is the notice that the
    // host went.
    env.session->set_auto_save_active(false);
    EXPECT_EQ(env.clock->running_timers(), 1u) << "the local save goes on";
    env.type_text("Offline words");
    env.clock->advance(5s);
    EXPECT_EQ(env.stored_subject(), "Offline words");
    env.type_text("More offline words");
    env.clock->advance(5s);
    EXPECT_EQ(env.stored_subject(), "More offline words");
    env.settle();
    EXPECT_EQ(env.actions.size(), 1u) << "no upload while unreachable";
    env.session->auto_saving = true;  // a pass that never came back before the host went
    env.reachable = true;
    // The clock does not move between here and the check, so the upload comes from this call and
    // not from a tick. The two offline saves need just one upload, as it carries the latest state.
    env.session->set_auto_save_active(true);
    EXPECT_FALSE(env.session->auto_saving);
    env.settle();
    EXPECT_EQ(env.actions, (std::vector<AskedAction>{update_action(0, 1, 0), update_action(0, 1, 0)}))
        << "the host's return uploads what was saved meanwhile";
    // Two more ticks pass, at which an unchanged draft must ask for nothing.
    env.clock->advance(10s);
    env.settle();
    EXPECT_EQ(env.actions.size(), 2u) << "nothing new: nothing more to upload";
}

TEST(ComposerAutoSave, AFailedSaveOrUploadKeepsTheModifiedMarkSoTheNextPassTriesAgain) {
    SessionEnvironment env;
    test::LogCapture logs;
    env.type_text("Kept text");
    // The save fails before the upload is reached, so this pass asks for no action; that is why
    // the count at the end is 2, one failed upload and one that worked.
    env.save_fails = CVTError(draft_error::missing_draft);
    env.clock->advance(5s);
    env.settle();
    EXPECT_GT(logs.count_starting_with("cannot save draft "), 0);
    EXPECT_TRUE(env.model().is_modified()) << "a failed save never clears the mark";
    EXPECT_FALSE(env.session->auto_saving) << "the pass ended";

    env.save_fails.reset();
    env.upload_fails = CVTError(draft_error::cannot_create_draft);
    env.clock->advance(5s);  // no new change: the mark alone brings the next pass
    EXPECT_EQ(env.stored_subject(), "Kept text");
    env.settle();
    EXPECT_TRUE(env.model().is_modified()) << "a failed upload never clears it either";

    env.upload_fails.reset();
    env.clock->advance(5s);
    env.settle();
    EXPECT_FALSE(env.model().is_modified());
    EXPECT_EQ(env.actions.size(), 2u);
    EXPECT_TRUE(env.errors.empty()) << "auto-save only logs";
}

TEST(ComposerAutoSave, SkipsWhileSendingClosingOrAnotherPassRuns) {
    SessionEnvironment env;
    test::LogCapture logs;
    env.type_text("Busy");
    // Parks the first pass in the middle of its save, so auto_saving is still set when the next
    // tick comes.
    env.hold_saves = true;
    env.clock->advance(5s);
    ASSERT_EQ(env.held_saves.size(), 1u);
    env.type_text("Busier");
    env.clock->advance(5s);
    EXPECT_TRUE(logs.contains("auto_save auto_saving later"));
    EXPECT_EQ(env.held_saves.size(), 1u);
    // Cleared before the release, so that a save following the held one runs instead of being
    // parked too.
    env.hold_saves = false;
    env.held_saves[0]();
    env.settle();
    EXPECT_EQ(env.stored_subject(), "Busier") << "the change made while a save ran waits for no further pass";

    // Sets each flag by hand, without a real send or close, so the log line and the unchanged
    // stored subject show that the flag alone stops the pass.
    for (auto [flag, line] : {std::pair{&ComposerDraftSession::sending, "auto_save sending skip"},
                              std::pair{&ComposerDraftSession::dismissing, "auto_save dismissing skip"}}) {
        (*env.session).*flag = true;
        env.type_text(line);
        env.clock->advance(5s);
        EXPECT_TRUE(logs.contains(line));
        EXPECT_EQ(env.stored_subject(), "Busier");
        (*env.session).*flag = false;
    }
}

// The close matrix: the state of the composer, the answer to the sheet, and what becomes of window and draft.
struct CloseCase {
    const char* name;
    composer_type type = composer_type::new_message;
    std::optional<std::string> change;  // typed before closing
    bool forced = false, sending = false, reachable = true, save_fails = false, window_gone = false;
    std::optional<int> answer;  // the sheet's button; none: no sheet expected
    // Expected:
    bool closed = true;
    // The full list in order; left empty, it demands that no action was asked for.
    std::vector<AskedAction> actions;
    // Left unset, the stored draft is not looked at, as in the rows where an untouched draft is
    // deleted.
    std::optional<std::string> stored;  // the draft's subject afterwards
    bool error = false;
    // Checked only in the rows where the window stays open.
    bool modified_after = false;
};

TEST(ComposerClosing, TheCloseMatrix) {
    // Positions in the sheet's button list, which is checked below as Save, Cancel, Discard.
    const int save = 0, cancel = 1, discard = 2;
    // Starts from the defaults, so a row names only what differs from them.
    auto row = [](const char* name, const std::function<void(CloseCase&)>& set) {
        CloseCase c;
        c.name = name;
        set(c);
        return c;
    };
    const CloseCase cases[] = {
        row("forced by quit", [](auto& c) { c.change = "Quit text"; c.forced = true; c.actions = {update_action(1, 1, 1)}; c.stored = "Quit text"; }),
        row("forced offline", [](auto& c) { c.change = "Quit text"; c.forced = true; c.reachable = false; c.stored = "Quit text"; }),
        row("while sending", [](auto& c) { c.change = "Sent text"; c.sending = true; c.stored = ""; }),
        row("untouched new draft", [](auto& c) { c.actions = {delete_action}; }),
        row("untouched reply", [](auto& c) { c.type = composer_type::reply; c.actions = {delete_action}; }),
        row("untouched draft opened again", [](auto& c) { c.type = composer_type::editor; c.stored = ""; }),
        row("changed draft opened again, Cancel", [&](auto& c) {
            c.type = composer_type::editor; c.change = "Kept open"; c.answer = cancel; c.closed = false; c.stored = ""; c.modified_after = true;
        }),
        row("changed, Save", [&](auto& c) { c.change = "Saved text"; c.answer = save; c.actions = {update_action(1, 1, 1)}; c.stored = "Saved text"; }),
        row("changed, Save offline", [&](auto& c) { c.change = "Saved text"; c.reachable = false; c.answer = save; c.stored = "Saved text"; }),
        row("changed, Cancel", [&](auto& c) { c.change = "Kept open"; c.answer = cancel; c.closed = false; c.stored = ""; c.modified_after = true; }),
        row("changed, closed without a button", [&](auto& c) {
            // A sheet dismissed without a choice must work like Cancel: nothing saved, nothing
            // deleted, the change still marked.
            c.change = "Kept open"; c.answer = CVTDraftAlertPresenter::closed; c.closed = false; c.stored = ""; c.modified_after = true;
        }),
        row("changed, Discard", [&](auto& c) { c.change = "Thrown away"; c.answer = discard; c.actions = {delete_action}; c.stored = ""; }),
        row("changed, Save fails", [&](auto& c) {
            // Save was chosen but could not be done, so closing now would lose the text: the
            // window stays, the error is shown and the mark remains for the next try.
            c.change = "Not lost"; c.save_fails = true; c.answer = save; c.closed = false; c.stored = ""; c.error = true; c.modified_after = true;
        }),
        row("changed, window gone", [](auto& c) { c.change = "No sheet"; c.window_gone = true; c.closed = false; c.stored = ""; c.modified_after = true; }),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionEnvironment env(c.type);
        env.reachable = c.reachable;
        env.window_gone = c.window_gone;
        if (c.change) env.type_text(*c.change);
        if (c.save_fails) env.save_fails = CVTError(draft_error::missing_draft);
        // The presenter finds its answer by the sheet's title, so the title has to match exactly.
        if (c.answer) env.sheets->answers["Do you want to save your draft?"] = *c.answer;
        env.session->force_closing = c.forced;
        env.session->sending = c.sending;
        env.session->window_should_close();
        env.settle();

        EXPECT_EQ(env.closed(), c.closed);
        if (c.answer) {
            ASSERT_EQ(env.sheets->shown.size(), 1u);
            const auto& alert = env.sheets->shown[0];
            EXPECT_EQ(alert.text, "Your draft will be discarded if you don't save it");
            EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Save", "Cancel", "Discard"}));
        } else {
            // Also holds for the row without a window: the change is there to ask about, but no
            // presenter to ask with.
            EXPECT_TRUE(env.sheets->shown.empty());
        }
        EXPECT_EQ(env.actions, c.actions);
        if (c.stored) {
            EXPECT_EQ(env.stored_subject(), *c.stored);
        }
        EXPECT_EQ(!env.errors.empty(), c.error);
        if (!c.closed) {
            EXPECT_EQ(env.model().is_modified(), c.modified_after);
            // Still open: closing ended, and auto-save runs again and saves what is there.
            EXPECT_FALSE(env.session->dismissing);
            // In the failing row the fault would otherwise stop the auto-save checked next as
            // well.
            env.save_fails.reset();
            env.type_text("Typed after");
            env.clock->advance(5s);
            EXPECT_EQ(env.stored_subject(), "Typed after");
        } else if (!c.sending) {  // a send has already stopped it
            // The sending row is left out because it only sets the flag; no composer_send ran
            // there to stop the timer.
            EXPECT_EQ(env.clock->running_timers(), 0u) << "auto-save stops with the window";
        }
    }
}

TEST(ComposerSending, HidesSavesThenSendsAndSendAndArchiveArchives) {
    for (std::int16_t archive : {0, 1}) {
        SessionEnvironment env;
        // With a recipient the send checks have nothing to ask, so the send goes straight on
        // without a sheet.
        env.model().to = {CVTComposerAddress("friend@example.com", "")};
        env.type_text("To send");
        env.session->composer_send(archive);
        env.settle();
        // The order matters: the window hides first, the send waits until the save is done, and
        // the window closes only after the send has been asked for.
        EXPECT_EQ(env.events, (std::vector<std::string>{"hide", "save", "saved", "send", "close"}));
        EXPECT_EQ(env.actions, (std::vector<AskedAction>{{cvt_action_type::send_draft, 1, archive, 1, 1}}));
        EXPECT_EQ(env.stored_subject(), "To send") << "the send reads what was typed last";
        EXPECT_EQ(env.clock->running_timers(), 0u);

        // A second request while the first runs does nothing; the window's close then closes at once.
        test::LogCapture logs;
        // sending stays set after a send that went through, so this request is turned away even
        // though the first has already been answered.
        env.session->composer_send(archive);
        EXPECT_TRUE(logs.contains("already sending"));
        env.events.clear();
        env.session->window_should_close();
        // Compared without settling: the close happens within the call, with no save, sheet or
        // action before it.
        EXPECT_EQ(env.events, std::vector<std::string>{"close"});
        EXPECT_TRUE(env.sheets->shown.empty());
    }
}

TEST(ComposerSending, AFailedFinalSaveBringsTheWindowBackAndSendsNothing) {
    SessionEnvironment env;
    env.model().to = {CVTComposerAddress("friend@example.com", "")};
    env.type_text("Must not be lost");
    env.save_fails = CVTError(draft_error::missing_draft);
    env.session->composer_send(1);
    env.settle();
    // "show" takes the place of "saved", "send" and "close": the failed save ends the send and
    // brings the hidden window back.
    EXPECT_EQ(env.events, (std::vector<std::string>{"hide", "save", "show"}));
    EXPECT_TRUE(env.actions.empty()) << "nothing sent";
    ASSERT_EQ(env.errors.size(), 1u);
    EXPECT_EQ(env.errors[0], CVTError(draft_error::missing_draft));
    EXPECT_FALSE(env.session->sending);
    EXPECT_EQ(env.model().subject, "Must not be lost");
    EXPECT_TRUE(env.model().is_modified());

    // Editing goes on: auto-save saves, and a second Send goes through.
    env.save_fails.reset();
    // Nothing was typed since, so this pass runs on the mark that the failed send left in place.
    env.clock->advance(5s);
    EXPECT_EQ(env.stored_subject(), "Must not be lost");
    env.events.clear();
    env.session->composer_send(1);
    env.settle();
    // The auto-save has just stored the same text, yet the send saves again before it goes out.
    EXPECT_EQ(env.events, (std::vector<std::string>{"hide", "save", "saved", "send", "close"}));
}

TEST(ComposerSending, RefusedChecksKeepTheComposerOpen) {
    SessionEnvironment env;
    // The message has no recipient, so the checks ask under this title; the answer 1 refuses to go
    // on.
    env.sheets->answers["No recipients"] = 1;
    env.type_text("Nobody to send to");
    env.session->composer_send();
    env.settle();
    ASSERT_FALSE(env.sheets->shown.empty()) << "the send checks asked";
    // Not even "hide" is recorded: the checks come before the window is touched, so a refusal has
    // nothing to undo.
    EXPECT_TRUE(env.events.empty());
    EXPECT_FALSE(env.session->sending);
    // Auto-save was not stopped by the refused send, and the typed text can still be saved at the
    // next tick.
    EXPECT_EQ(env.clock->running_timers(), 1u);
}

}  // namespace
}  // namespace vantor::test
