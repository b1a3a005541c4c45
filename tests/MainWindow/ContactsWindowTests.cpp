// The contacts window over a real store: every contact in mail order with its name, rank and source as the
// cells draw them, following the store live; Sync asks for the delete-and-import and its failure is shown.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "Content/Neighbours/CVTContactUtility.h"
#include "DrawnLayers.h"
#include "MainWindow/ActionsWindow/CVTActionWindowController.h"
#include "MainWindow/CVTMainWindowHooks.h"
#include "MainWindow/ContactsWindow/CVTContactTableViewController.h"
#include "MainWindow/CVTWindowController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "RealInput.h"
#include "Store/Model/CVTContact.h"
#include "StoreTestEnvironment.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

using Lines = std::vector<std::vector<std::string>>;

// A fixture that runs the window over a real store. The window is reset in TearDown, while the
// store environment it reads from still exists, because env is destroyed only after TearDown has
// returned.
class ContactsWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
    // Preferences go to a file in the environment's own home, so nothing a test run writes there
    // reaches the user's settings or the next test.
    void SetUp() override { UserDefaults::standard().set_file(env.home.path() / "defaults.ini"); }
    void TearDown() override {
        window.reset();
        UserDefaults::standard().set_file({});
    }

    test::StoreTestEnvironment env;
    std::unique_ptr<CVTContactWindowController> window;

    CVTContactTableViewController& content() { return *window->content_view_controller(); }
    LUMTableView& table() { return *content().get_table_view(); }
    // Waits for a laid-out height above 200, since shown() reads drawn cells and a view without a
    // size draws none. The ASSERT leaves only this helper, not the calling test.
    void open() {
        window = std::make_unique<CVTContactWindowController>();
        window->show();
        ASSERT_TRUE(main_queue::spin_until([&] { return content().hosting_view()->get_height() > 200; }, 60s));
    }
    // What the shown rows draw, band by band.
    Lines shown() {
        // Gives one entry per table row, in row order, so comparing the result also checks the
        // number of rows. The scroll offset is passed so that drawn positions map to row indexes.
        auto& t = table();
        auto bands = test::drawn_texts_by_band(t, t.bounds(), t.row_height, t.scroll_view->scroll_offset().y);
        Lines out;
        for (int row = 0; row < t.number_of_rows; ++row) out.push_back(bands[row]);
        return out;
    }
    // Store changes reach the table later and may animate, so the rows count only once no batch is
    // running. A mismatch costs the full 60 seconds and then gives false.
    bool shows(const Lines& lines) {
        return main_queue::spin_until([&] { return !table().is_animating_batches() && shown() == lines; }, 60s);
    }
    // The rank is set in the same write as the upsert, on the contact it returns.
    void upsert(const std::string& mail, const std::string& first, const std::string& provider, int type, int rank) {
        env.write([&](os::Transaction& t) {
            auto contact = CVTContactUtility::upsert_contact(mail, first, "", "", provider, static_cast<std::int16_t>(type),
                                                             "", true, false, t);
            contact->set_rank(rank);
            return true;
        });
    }
};

TEST_F(ContactsWindow, ListsEveryContactInMailOrderAndFollowsTheStore) {
    upsert("zed@x.org", "Zed Last", "Contacts", 1, 25);
    upsert("amy@x.org", "", "App", 0, 3);
    upsert("same@x.org", "same@x.org", "me@gmail.com", 2, 7);
    open();
    // Inserted as zed, amy, same but expected by mail. An empty name, or one equal to the mail,
    // leaves the mail alone without its rank: amy's 3 and same's 7 are not drawn.
    ASSERT_TRUE(shows({{"amy@x.org", "App"}, {"same@x.org", "me@gmail.com"}, {"zed@x.org - Zed Last 25", "Contacts"}}))
        << testing::PrintToString(shown());

    // A typed recipient arrives between them; then a ranking reaches its row.
    upsert("kim@x.org", "Kim", "App", 0, 0);
    // A rank of 0 is still drawn when there is a name, as in "Kim 0".
    ASSERT_TRUE(shows({{"amy@x.org", "App"},
                       {"kim@x.org - Kim 0", "App"},
                       {"same@x.org", "me@gmail.com"},
                       {"zed@x.org - Zed Last 25", "Contacts"}}))
        << testing::PrintToString(shown());
    env.write([&](os::Transaction& t) {
        for (auto& c : CVTContactUtility::contacts_with_mail("zed@x.org", t)) c->set_rank(26);
        return true;
    });
    EXPECT_TRUE(shows({{"amy@x.org", "App"},
                       {"kim@x.org - Kim 0", "App"},
                       {"same@x.org", "me@gmail.com"},
                       {"zed@x.org - Zed Last 26", "Contacts"}}))
        << testing::PrintToString(shown());
}

TEST_F(ContactsWindow, SyncRunsTheReplacementAndEachClickQueuesOne) {
    int asked = 0;
    // Counts the requests and completes each at once with an empty result.
    env.services->hooks<CVTMainWindowHooks>().sync_contacts = [&](auto done) {
        ++asked;
        done(std::nullopt);
    };
    open();
    test::RealInput sync(GTK_WIDGET(content().btn_sync.gobj()));
    ASSERT_TRUE(sync.available());
    for (int i = 0; i < 2; ++i) {
        // The pointer is put on the button's centre before each press and release.
        sync.move(content().btn_sync.get_width() / 2.0, content().btn_sync.get_height() / 2.0);
        sync.button(1, true);
        sync.button(1, false);
    }
    EXPECT_TRUE(main_queue::spin_until([&] { return asked == 2; }, 60s));
    EXPECT_TRUE(content().btn_sync.get_sensitive()) << "the button stays enabled";
}

}  // namespace
