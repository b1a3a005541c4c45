// The "Downloading Attachments..." window while a forward's attachments come down slowly from the test
// server: it shows a second into the download and goes a second after it.
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "../Drafts/DraftsTestEnvironment.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Manager/CVTActionManager.h"
#include "Composer/CVTComposerFetchAttachmentsViewController.h"
#include "Composer/ComposerInstall.h"
#include "Drafts/DraftsInstall.h"
#include "Drafts/Entry/CVTComposerMacManager.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTFolder.h"
#include "ViewKit/Windows/CVTPresenterUtility.h"

namespace vantor::test {
namespace {

using namespace std::chrono_literals;

// The label of a shown window that says the download runs, if any.
bool download_window_shown() {
    // Searches by visible text, so the test needs no pointer to the window. Each mapped toplevel's
    // widget tree is walked with an explicit stack: a widget is popped, tested, then its children
    // are pushed, until a label matches or the stack runs empty.
    for (auto* window : Gtk::Window::list_toplevels()) {
        if (!window->get_mapped()) continue;
        std::vector<Gtk::Widget*> pending{window};
        while (!pending.empty()) {
            auto* widget = pending.back();
            pending.pop_back();
            // The label must be mapped as well as its window, since a label in a hidden part of a
            // shown window is not on screen.
            if (auto* label = dynamic_cast<Gtk::Label*>(widget);
                label && label->get_mapped() &&
                label->get_text() == CVTComposerFetchAttachmentsViewController::downloading_text)
                return true;
            for (auto* child = widget->get_first_child(); child; child = child->get_next_sibling())
                pending.push_back(child);
        }
    }
    return false;
}

TEST(FetchAttachmentsWindow, ShowsWhileASlowDownloadRunsAndGoesAfterIt) {
    // No Gtk::Application runs here, so GTK and the gtkmm type wrappers are set up by hand before
    // any widget exists.
    gtk_init();
    Gtk::init_gtkmm_internals();
    main_queue::adopt_current_thread();
    DraftsTestEnvironment env;
    drafts::install(Services::current());
    composer::install(Services::current());
    // The composer window itself is not what this test is about.
    bool launched = false;
    Services::current().hooks<ComposerManagerHooks>().launch_composer_completion =
        [&](const std::shared_ptr<CVTLocalMessage>& draft, const std::optional<CVTError>&) { launched = bool(draft); };
    CVTAccountManager::shared()->my_selected_folder = env.main_record<CVTFolder>(env.folders["INBOX"]);

    auto message = env.served(
        "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\nMessage-ID: <slow@example.com>\r\nFrom: Ann <ann@example.com>\r\n"
        "To: me@vantor.test\r\nSubject: Files\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nSee attached\r\n--b\r\nContent-Type: application/pdf\r\n"
        "Content-Disposition: attachment; filename=report.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "JVBERi0xLjQgcmVwb3J0\r\n--b--\r\n");
    // Injected once the message is in place, so only requests from here on wait. With a window due
    // after 1s, the 3s delay leaves about two seconds in which to see it.
    testpeer::Fault slow;
    slow.path_prefix = "/gmail/v1/users/me/messages/";
    slow.delay = 3s;
    content_peer().inject_fault(slow);

    CVTActionArguments arguments;
    arguments.compose_message = env.main_record<CVTMessage>(message);
    CVTActionManager::shared().run_action(cvt_action_type::forward, std::move(arguments));
    // This wait has to come first: before the window appears, the check that it is gone would pass
    // at once. The waits are EXPECT, not ASSERT, so a timeout still reaches the cleanup below.
    EXPECT_TRUE(main_queue::spin_until(download_window_shown, 60s));
    EXPECT_TRUE(main_queue::spin_until([&] { return launched; }, 60s));
    EXPECT_TRUE(main_queue::spin_until([] { return !download_window_shown(); }, 60s));
    EXPECT_EQ(CVTPresenterUtility::open_window_count(), 0u);
    content_peer().clear_faults();
    // Drained while env and the locals captured by reference still exist.
    CVTComposerMacManager::shared().composer_queue.wait_until_all_finished();
    // The shared manager outlives env, so it must not keep a folder record from this test's store.
    CVTAccountManager::shared()->my_selected_folder = nullptr;
}

}  // namespace
}  // namespace vantor::test
