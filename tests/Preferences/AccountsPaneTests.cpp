// The accounts pane clicked and dragged for real: the accounts listed in their order, a row dragged below
// another, the detail sheet saving a name and a square picture, and a removal that asks first and leaves
// nothing of the account behind.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <mutex>

#include "AlertButtons.h"
#include "MenuWidgets.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Preferences/CVTPrefAccountDetailViewController.h"
#include "Preferences/CVTPrefAccountViewController.h"
#include "Preferences/CVTPreferenceToolBar.h"
#include "RealInput.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Queries/CVTAccountQueryUtility.h"
#include "Store/Model/CVTAccount.h"
#include "SyncTestEnvironment.h"

namespace vantor {

using namespace std::chrono_literals;

namespace {


// Runs the main loop for the whole span, for checks that something does not happen.
void spin_for(std::chrono::milliseconds span) {
    main_queue::spin_until([] { return false; }, span);
}

// Puts the real pane in a real window over a test store with three accounts, and counts the
// "pref_ordigno" notifications. The tests look at three places that change one after the other:
// the store, the notification count and the pane's own list.
class AccountsPane : public ::testing::Test {
protected:
    void SetUp() override {
        gtk_init();
        Gtk::init_gtkmm_internals();
        // The unified account and the alias below are there to be left out of the list. The other
        // three have the orders 0, 1 and 2, with a disabled one in the middle.
        env.account("All", account_state::enabled, -1, account_type::all);
        ann = env.account("ann@vantor.test", account_state::enabled, 0);
        bob = env.account("bob@vantor.test", account_state::disabled, 1);
        cid = env.account("cid@vantor.test", account_state::enabled, 2);
        env.alias(ann, "sales@vantor.test");
        // Counted under the mutex, so the observer may run on another thread than the test. The
        // tests expect exact counts: a change announced twice is a failure.
        token = NotificationCenter::default_center().add_observer("pref_ordigno", [this](const Notification&) {
            std::lock_guard lock(mutex);
            ++ordigno;
        });
        owned_window = std::make_unique<Gtk::Window>();
        window_ = owned_window.get();
        toolbar = std::make_unique<CVTPreferenceToolBar>(*window_);
        window_->set_default_size(560, 460);
        window_->present();
        toolbar->switch_panel("accounts");
        // The cast gives null if the toolbar shows another pane. A failed ASSERT in SetUp keeps
        // the test's body from running.
        pane = std::dynamic_pointer_cast<CVTPrefAccountViewController>(toolbar->pane());
        ASSERT_TRUE(pane);
        // Clicks and drags are worked out from the rows' sizes, and a row has no height before its
        // first layout. Waiting for the third row also makes sure that the list is filled.
        ASSERT_TRUE(main_queue::spin_until(
            [&] { return pane->list()->get_mapped() && pane->list()->get_row_at_index(2) &&
                         pane->list()->get_row_at_index(2)->get_height() > 0; }, 20s));
    }
    // Runs even when SetUp stopped halfway, hence the check of the window. The observer captures
    // the fixture and goes first; the toolbar was built on the window and goes before it closes.
    void TearDown() override {
        NotificationCenter::default_center().remove_observer(token);
        toolbar.reset();
        if (window_) window_->close();
    }
    // What the pane holds at the moment, which may lag behind the store.
    std::vector<std::string> listed() {
        std::vector<std::string> mails;
        for (const auto& a : pane->accounts()) mails.push_back(a->mail().value_or(""));
        return mails;
    }
    // The accounts' mails in stored order.
    std::vector<std::string> stored_order() {
        // Reads the store itself, not the pane. A removed account is skipped, and accounts with
        // equal order are sorted by mail, so the result does not depend on the order of the ids.
        return env.write([&](os::Transaction& t) {
            std::vector<std::pair<int, std::string>> rows;
            for (const auto& id : {ann, bob, cid}) {
                if (auto a = t.fetch_existing<CVTAccount>(id)) rows.emplace_back(a->order(), a->mail().value_or(""));
            }
            std::sort(rows.begin(), rows.end());
            std::vector<std::string> out;
            for (auto& r : rows) out.push_back(r.second);
            return out;
        });
    }
    int ordigno_count() {
        std::lock_guard lock(mutex);
        return ordigno;
    }
    // Selects with a real click and waits until the list agrees. The row must exist, as its widget
    // is used unchecked.
    bool select_row(int index) {
        auto* row = pane->list()->get_row_at_index(index);
        test::click_middle(GTK_WIDGET(row->gobj()));
        return main_queue::spin_until([&] { return pane->list()->get_selected_row() == row; }, 10s);
    }

    test::SyncTestEnvironment env;
    os::ObjectID ann, bob, cid;
    std::mutex mutex;
    int ordigno = 0;
    NotificationCenter::Token token = 0;
    std::unique_ptr<Gtk::Window> owned_window;
    // The same window as owned_window, without owning it.
    Gtk::Window* window_ = nullptr;
    std::unique_ptr<CVTPreferenceToolBar> toolbar;
    std::shared_ptr<CVTPrefAccountViewController> pane;
};

// Drags a row with real pointer input and follows the change through store, notification and list.
// It then calls accept_drop directly with rows that a pointer could not deliver.
TEST_F(AccountsPane, ARowDraggedBelowTheLastGoesLastAndABadRowMovesNothing) {
    // Every real account, disabled ones too; never the unified one or an alias.
    EXPECT_EQ(listed(), (std::vector<std::string>{"ann@vantor.test", "bob@vantor.test", "cid@vantor.test"}));
    pane->list()->unselect_all();
    EXPECT_FALSE(pane->remove_button()->get_sensitive());
    EXPECT_FALSE(pane->edit_button()->get_sensitive());

    // A real drag: ann's row pressed, carried to the lower half of the last row and let go.
    auto* first = pane->list()->get_row_at_index(0);
    auto* last = pane->list()->get_row_at_index(2);
    test::RealInput input(GTK_WIDGET(pane->list()->gobj()));
    ASSERT_TRUE(input.available());
    graphene_point_t from{}, to{};
    // The points are given within a row and translated to the list below, because the input is
    // sent relative to the list. At 0.8 of the last row's height the pointer is in its lower half,
    // which means behind that row.
    const graphene_point_t in_first{20, float(first->get_height() / 2.0)};
    const graphene_point_t in_last{20, float(last->get_height() * 0.8)};
    auto* list = GTK_WIDGET(pane->list()->gobj());
    ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(first->gobj()), list, &in_first, &from));
    ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(last->gobj()), list, &in_last, &to));
    input.move(from.x, from.y);
    input.button(1, true);
    // GTK begins a drag only after the pointer has moved some way with the button held, so the
    // path is walked in ten steps. The last one ends at from.x + 10 and to.y, where the nudges
    // below carry on.
    for (int step = 1; step <= 10; ++step) input.move(from.x + step, from.y + (to.y - from.y) * step / 10.0);
    // Let go only once the list shows the drag over it. Moves taken in before the drag began do not count as
    // the drag's: the pointer keeps stepping by a point over the target until the list shows it.
    auto over_list = [&] { return (gtk_widget_get_state_flags(list) & GTK_STATE_FLAG_DROP_ACTIVE) != 0; };
    bool shown = false;
    // The x position alternates between two neighbouring points, so each round is a real movement.
    // With 200 ms a round, the list has about 20 seconds to react.
    for (int nudge = 0; nudge < 100 && !shown; ++nudge) {
        input.move(from.x + 10 + nudge % 2, to.y);
        shown = main_queue::spin_until(over_list, 200ms);
    }
    ASSERT_TRUE(shown) << "the list never showed the drag";
    input.button(1, false);
    ASSERT_TRUE(main_queue::spin_until([&] {
        return stored_order() == std::vector<std::string>{"bob@vantor.test", "cid@vantor.test", "ann@vantor.test"};
    }, 20s));
    // This is met as soon as the count reaches 1. That it stays there is checked at the end of the
    // test.
    ASSERT_TRUE(main_queue::spin_until([&] { return ordigno_count() == 1; }, 10s));
    ASSERT_TRUE(main_queue::spin_until([&] { return listed().back() == "ann@vantor.test"; }, 10s));

    // A row that is not in the list, or holds another account, moves nothing and announces nothing.
    auto zguid = *pane->accounts().front()->zguid();
    // After the drag the front account is bob's, in row 0. Row 7 does not exist and row 2 now
    // holds ann, so both drops are refused.
    EXPECT_FALSE(pane->accept_drop({{zguid, 7}}, 1));
    EXPECT_FALSE(pane->accept_drop({{zguid, 2}}, 0));
    // Gives a wrongly accepted move time to reach the store and be announced before both are
    // compared.
    spin_for(300ms);
    EXPECT_EQ(stored_order(), (std::vector<std::string>{"bob@vantor.test", "cid@vantor.test", "ann@vantor.test"}));
    EXPECT_EQ(ordigno_count(), 1);
}

// Opens the sheet for bob, who has no name yet, and saves a name and a picture together. Both are
// then read back from the store, not from the sheet.
TEST_F(AccountsPane, TheDetailSheetSavesTheNameAndASquarePicture) {
    ASSERT_TRUE(select_row(1));
    EXPECT_TRUE(pane->edit_button()->get_sensitive());
    test::click_middle(GTK_WIDGET(pane->edit_button()->gobj()));
    ASSERT_TRUE(main_queue::spin_until([&] { return pane->detail() && pane->detail()->view().get_mapped(); }, 10s));
    auto sheet = std::dynamic_pointer_cast<CVTPrefAccountDetailViewController>(pane->detail());
    ASSERT_TRUE(sheet);

    // A wide picture: its middle square, 256 × 256.
    test::TempDir dir;
    auto file = dir.path() / "wide.png";
    {
        // 300 × 100, so the middle square is only 100 pixels wide and has to be enlarged to 256.
        // The fill is needed because a new pixbuf's memory is not initialised.
        g_autoptr(GdkPixbuf) wide = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 300, 100);
        gdk_pixbuf_fill(wide, 0x3366ccff);
        ASSERT_TRUE(gdk_pixbuf_save(wide, file.c_str(), "png", nullptr, nullptr));
    }
    // A file that cannot be read is reported by the return value and does not keep the sheet from
    // taking the next one.
    EXPECT_FALSE(sheet->take_picture((dir.path() / "missing.png").string()));
    ASSERT_TRUE(sheet->take_picture(file.string()));

    EXPECT_EQ(std::string(sheet->name_edit()->get_text()), "");
    sheet->name_edit()->set_text("Bob Builder");
    ASSERT_TRUE(main_queue::spin_until([&] { return sheet->save_button()->get_width() > 0; }, 10s));
    test::click_middle(GTK_WIDGET(sheet->save_button()->gobj()));
    // The sheet is gone before the new name is certain to be in the main record, so the two are
    // awaited separately.
    ASSERT_TRUE(main_queue::spin_until([&] { return !pane->detail(); }, 10s));
    ASSERT_TRUE(main_queue::spin_until([&] { return env.main_record(bob)->name() == "Bob Builder"; }, 20s));
    ASSERT_TRUE(main_queue::spin_until([&] { return ordigno_count() == 1; }, 10s));
    auto png = env.write([&](os::Transaction& t) { return t.fetch_existing<CVTAccount>(bob)->imageData(); });
    ASSERT_TRUE(png && !png->empty());
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, png->data(), png->size(), nullptr));
    gdk_pixbuf_loader_close(loader, nullptr);
    // The loader keeps ownership of this pixbuf, so it is not released here. Closing the loader
    // first finishes the decoding.
    auto* stored = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_TRUE(stored);
    EXPECT_EQ(gdk_pixbuf_get_width(stored), 256);
    EXPECT_EQ(gdk_pixbuf_get_height(stored), 256);
}

// Goes through the removal twice, first cancelled and then confirmed, so that the cancelled round
// is shown to change nothing.
TEST_F(AccountsPane, RemovingAsksFirstThenLeavesNothingOfTheAccount) {
    // The identifier and the folder are fetched now because the record that leads to them will be
    // gone. Folder and tokens are created and checked first, as their absence at the end would
    // otherwise prove nothing.
    auto [zguid, folder] = env.write([&](os::Transaction& t) {
        auto a = t.fetch_existing<CVTAccount>(ann);
        return std::make_pair(*a->zguid(), CVTPathUtility::create_account_folders(*a));
    });
    env.tokens->set(zguid, CVTTokenSet{"access-ann", {}, "refresh-ann"});
    ASSERT_TRUE(env.tokens->get(zguid));
    ASSERT_TRUE(std::filesystem::exists(folder));
    ASSERT_TRUE(select_row(0));

    test::click_middle(GTK_WIDGET(pane->remove_button()->gobj()));
    auto* cancel = test::alert_button("Cancel");
    ASSERT_TRUE(cancel);
    test::click_middle(GTK_WIDGET(cancel->gobj()));
    // The answer is taken when the alert goes.
    ASSERT_TRUE(main_queue::spin_until([] {
        // Waits until no message dialog is mapped any more. The unchanged list is only worth
        // checking after the answer was taken, and the second round should not meet the first
        // alert.
        for (auto* window : Gtk::Window::list_toplevels()) {
            if (window->get_mapped() && GTK_IS_MESSAGE_DIALOG(window->gobj())) return false;
        }
        return true;
    }, 10s));
    EXPECT_EQ(listed().size(), 3u);
    EXPECT_EQ(ordigno_count(), 0);

    test::click_middle(GTK_WIDGET(pane->remove_button()->gobj()));
    auto* remove = test::alert_button("Remove");
    ASSERT_TRUE(remove);
    test::click_middle(GTK_WIDGET(remove->gobj()));
    // The list shrinks first and the notification is awaited after it. The store, the files and
    // the tokens are only looked at once both have come.
    ASSERT_TRUE(main_queue::spin_until([&] { return listed().size() == 2; }, 30s));
    ASSERT_TRUE(main_queue::spin_until([&] { return ordigno_count() == 1; }, 10s));
    EXPECT_EQ(listed(), (std::vector<std::string>{"bob@vantor.test", "cid@vantor.test"}));
    // Its records (the alias with it), its files and its secret are gone.
    EXPECT_FALSE(env.write([&](os::Transaction& t) { return t.fetch_existing<CVTAccount>(ann) != nullptr; }));
    // The alias was stored with ann as its owner and is looked up by its own mail, as it never
    // appears in the pane's list.
    EXPECT_FALSE(env.write([&](os::Transaction& t) {
        return CVTAccountQueryUtility::fetch_account_by_mail("sales@vantor.test", t) != nullptr;
    }));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(env.tokens->get(zguid));
}

}  // namespace
}  // namespace vantor
