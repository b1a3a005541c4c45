#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <string>
#include <thread>
#include <vector>

#include "Core/Errors/ErrorPresentation.h"
#include "Core/ui/CVTErrorUtility.h"
#include "GLibComplaints.h"
#include "Platform/Foundation/MainQueue.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

GtkWindow* find_alert() {
    auto* list = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
        auto* window = GTK_WINDOW(g_list_model_get_item(list, i));
        g_object_unref(window);
        if (GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window))) {
            return window;
        }
    }
    return nullptr;
}

// Answers the alert with its button and waits until the alert is freed.
bool answer_until_freed(GtkWindow* alert) {
    GWeakRef freed;
    g_weak_ref_init(&freed, alert);
    gtk_dialog_response(GTK_DIALOG(alert), GTK_RESPONSE_OK);
    bool gone = main_queue::spin_until(
        [&] {
            gpointer still = g_weak_ref_get(&freed);
            if (still) g_object_unref(still);
            return still == nullptr;
        },
        10s);
    g_weak_ref_clear(&freed);
    return gone;
}

TEST(ErrorPresenter, ContentAndCodes) {
    struct Case {
        CVTError error;
        long code;
        std::string suggestion;
    };
    for (auto& c : std::vector<Case>{{data_error::invalid_email, 2, "Invalid Email"},
                                     {data_error::missing_account, 11, "A generic error has occured"},
                                     {CVTError::platform(error_domain::http, 404, "Not Found"), 404, "Not Found"}}) {
        auto content = error_alert_content(c.error);
        EXPECT_EQ(content.domain, "Mail Vantor");
        EXPECT_EQ(content.localized_description, "Mail Vantor");
        EXPECT_EQ(content.code, c.code);
        EXPECT_EQ(content.recovery_suggestion, c.suggestion);
    }
}

TEST(ErrorPresenter, BackgroundCallsPresentOnTheMainQueue) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    Gtk::Window hidden;  // not on screen: the alert becomes application-modal
    std::thread([&] { CVTErrorUtility::show_error(CVTError(data_error::account_mail_already_exist), &hidden); }).join();
    EXPECT_EQ(find_alert(), nullptr);  // nothing before the main queue runs
    GtkWindow* alert = nullptr;
    ASSERT_TRUE(main_queue::spin_until([&] { return (alert = find_alert()) != nullptr; }, 10s));
    gchar *text = nullptr, *secondary = nullptr;
    g_object_get(alert, "text", &text, "secondary-text", &secondary, nullptr);
    EXPECT_STREQ(text, "Mail Vantor");
    EXPECT_STREQ(secondary, "Account already present");
    g_free(text);
    g_free(secondary);
    EXPECT_EQ(gtk_window_get_transient_for(alert), nullptr);
    EXPECT_TRUE(gtk_window_get_modal(alert));
    gtk_dialog_response(GTK_DIALOG(alert), GTK_RESPONSE_OK);
    ASSERT_TRUE(main_queue::spin_until([&] { return find_alert() == nullptr; }, 5s));
}

// The caller's window may be closed and freed between the call and the main queue's turn: the alert then
// stands alone. Once answered, the alert itself is freed.
TEST(ErrorPresenter, WindowGoneBeforeTheAlertAppearsAndAlertFreedOnAnswer) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    main_queue::adopt_current_thread();
    auto window = std::make_unique<Gtk::Window>();
    window->present();
    ASSERT_TRUE(main_queue::spin_until([&] { return window->get_visible(); }, 5s));
    CVTErrorUtility::show_error(CVTError(data_error::invalid_email), window.get());
    window.reset();  // closed before the alert is shown

    GtkWindow* alert = nullptr;
    ASSERT_TRUE(main_queue::spin_until([&] { return (alert = find_alert()) != nullptr; }, 10s));
    EXPECT_EQ(gtk_window_get_transient_for(alert), nullptr);
    EXPECT_TRUE(gtk_window_get_modal(alert));

    EXPECT_TRUE(answer_until_freed(alert));
}

// An answered alert is freed at once, while the X server may still send its surface the events of its hiding.
// Those events asked the surface for its size, which measured the freed alert: a warning, then endless
// criticals and a hang. Each round waits until the alert is freed and the server's events have all been read.
TEST(ErrorPresenter, AnAnsweredAlertIsNotMeasuredOnceFreed) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    main_queue::adopt_current_thread();
    test::GLibComplaints complaints;
    Gtk::Window window;
    window.present();
    ASSERT_TRUE(main_queue::spin_until([&] { return window.get_mapped(); }, 5s));
    for (int round = 0; round < 3; ++round) {
        CVTErrorUtility::show_error(CVTError(data_error::invalid_email), &window);
        GtkWindow* alert = nullptr;
        ASSERT_TRUE(main_queue::spin_until([&] { return (alert = find_alert()) && gtk_widget_get_mapped(GTK_WIDGET(alert)); }, 10s));
        EXPECT_TRUE(answer_until_freed(alert));
        gdk_display_sync(gdk_display_get_default());
        EXPECT_TRUE(main_queue::spin_until([] { return !g_main_context_pending(nullptr); }, 10s));
    }
    EXPECT_EQ(complaints.said, std::vector<std::string>{});
}

TEST(ErrorPresenter, AlertIsASheetOnAVisibleWindow) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    main_queue::adopt_current_thread();
    Gtk::Window window;
    window.present();
    ASSERT_TRUE(main_queue::spin_until([&] { return window.get_visible(); }, 5s));
    CVTErrorUtility::show_error(CVTError(data_error::invalid_email), &window);
    GtkWindow* alert = nullptr;
    ASSERT_TRUE(main_queue::spin_until([&] { return (alert = find_alert()) != nullptr; }, 10s));
    EXPECT_EQ(gtk_window_get_transient_for(alert), window.gobj());
    gtk_dialog_response(GTK_DIALOG(alert), GTK_RESPONSE_OK);
    ASSERT_TRUE(main_queue::spin_until([&] { return find_alert() == nullptr; }, 5s));
}

}  // namespace
