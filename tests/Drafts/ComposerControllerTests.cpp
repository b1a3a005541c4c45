// The composer controller stand-in over a real draft: saves of model copies on its serial queue, the draft
// monitor, the auto-save repeater and the parts that need a window.
#include <gtest/gtest-spi.h>

#include "ComposerControllerStandIn.h"
#include "DraftsTestEnvironment.h"
#include "Platform/Foundation/Operation.h"

namespace vantor::test {
namespace {

using namespace std::chrono_literals;

// Sets up a stored reply to a served message and follows its edits full circle: a test changes the
// live model, save_copy queues a copy of it, a transaction writes the copy to the store, and the
// draft monitor reports the change. Tests spin the main queue to see the results.
struct ControllerEnvironment : DraftsTestEnvironment {
    os::ObjectID draft;
    ControllerEnvironment() {
        main_queue::adopt_current_thread();
        auto answered = served(mail_text("From: Ann <ann@example.com>\r\nTo: me@vantor.test\r\nSubject: Plans\r\n"));
        draft = write([&](os::Transaction& t) { return create(t, composer_type::reply, folders["INBOX"], answered)->object_id(); });
    }
    // Saves a copy of the live model on the controller's queue, as every save of the composer does.
    void save_copy(ComposerControllerStandIn& controller) {
        // Copied at the call, not when the queue gets to it, so edits made to the live model in
        // between stay out of this save.
        auto copy = controller.composer_message->copy(controller.composer_message);
        controller.composer_queue->add_operation(BlockOperation::make([this, copy] {
            write([&](os::Transaction& t) {
                CVTComposerProxyMessageUtility::save_composer_message(t.fetch_existing<CVTLocalMessage>(draft), *copy, t);
            });
        }));
    }
    std::string main_subject() { return main_record<CVTLocalMessage>(draft)->subject().value_or(""); }
};

TEST(ComposerControllerStandIn, CopiesAreSavedInOrderAndTheMonitorFollowsTheDraft) {
    ControllerEnvironment env;
    ComposerControllerStandIn controller(env.store, env.main_record<CVTLocalMessage>(env.draft));
    EXPECT_EQ(controller.composer_message->subject, "Re: Plans");
    int updates = 0;
    controller.observe_draft([&](os::ObjectMonitorBase::Event e) {
        if (e == os::ObjectMonitorBase::Event::updated) ++updates;
    });

    controller.composer_message->subject = "One";
    env.save_copy(controller);
    controller.composer_message->subject = "Two";
    env.save_copy(controller);
    controller.composer_message->subject = "Typed after the save began";  // the live model stays ours
    // The queue runs one operation at a time, so "Two" is written after "One" and is the final
    // subject. The text typed later was in neither copy.
    ASSERT_TRUE(main_queue::spin_until([&] { return updates > 0 && env.main_subject() == "Two"; }, 60s))
        << env.main_subject();

    controller.remove_draft_monitor();
    EXPECT_FALSE(controller.draft_monitor);
    const int seen = updates;
    controller.composer_message->subject = "Three";
    env.save_copy(controller);
    controller.composer_queue->wait_until_all_finished();
    // The store does take "Three", so an unchanged count below means the observer is gone, not
    // that the save failed.
    ASSERT_TRUE(main_queue::spin_until([&] { return env.main_subject() == "Three"; }, 60s));
    EXPECT_EQ(updates, seen);
}

TEST(ComposerControllerStandIn, AutoSaveTicksOnTheMainQueueAndWindowPartsAreNotAvailable) {
    ControllerEnvironment env;
    ComposerControllerStandIn controller(env.store, env.main_record<CVTLocalMessage>(env.draft));
    bool ticked_on_main = false;
    // A tick on another thread would leave the flag false, and the wait below would time out.
    controller.auto_save = [&] { ticked_on_main = main_queue::is_main_thread(); };
    controller.auto_save_timer = controller.start_auto_save();
    EXPECT_EQ(controller.auto_save_timer->interval(), std::chrono::duration<double>(5.0));
    EXPECT_FALSE(controller.auto_save_timer->is_running());
    controller.auto_save_timer->start();
    EXPECT_TRUE(main_queue::spin_until([&] { return ticked_on_main; }, 60s));
    controller.auto_save_timer->pause();

    EXPECT_THROW(controller.window(), std::logic_error);
    // Errors are not being collected here, so show_error adds a test failure. The macro catches it
    // and passes only if its text contains "not available".
    EXPECT_NONFATAL_FAILURE(controller.show_error(CVTError(draft_error::missing_draft)), "not available");
}

}  // namespace
}  // namespace vantor::test
