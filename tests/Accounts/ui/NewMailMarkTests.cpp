// The new-mail mark where the desktop shows it: the launcher entry's count heard on the session bus of the
// test's own D-Bus session, and the main window's urgency hint on the X display.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <string>
#include <vector>

#include "Accounts/Notifications/CVTNotificationCenterUtility.h"
#include "Accounts/Notifications/NotificationSink.h"
#include "Accounts/ui/NewMailAttention.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/Services.h"
#include "RegisteredApplication.h"

// The X11 headers define short macros (None, Status, Bool): they come after every C++ header.
#include <gdk/x11/gdkx.h>

using namespace vantor;
using namespace std::chrono_literals;

namespace {

class SilentSink : public NotificationSink {
public:
    void deliver(const DesktopNotification&) override {}
    void withdraw(const std::string&) override {}
};

void on_update(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer heard) {
    g_autofree gchar* text = g_variant_print(parameters, FALSE);
    static_cast<std::vector<std::string>*>(heard)->push_back(text);
}

bool urgent(Gtk::Window& window) {
    auto* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    auto* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    XWMHints* hints = XGetWMHints(display, gdk_x11_surface_get_xid(surface));
    bool set = hints && (hints->flags & XUrgencyHint);
    if (hints) XFree(hints);
    return set;
}

TEST(NewMailMark, DocksHearTheCountAndTheWindowAsksForAttentionUntilTheApplicationIsActive) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    main_queue::adopt_current_thread();
    ScopedServices services;
    services->hooks<NotificationSinkHooks>().object = std::make_shared<SilentSink>();
    auto app = test::registered_application("org.vantor.MailVantor");
    ASSERT_TRUE(g_application_get_dbus_connection(G_APPLICATION(app->gobj())));

    // A connection of its own, as a dock listens.
    g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(address);
    g_autoptr(GDBusConnection) dock = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(dock);
    std::vector<std::string> heard;
    auto subscription = g_dbus_connection_signal_subscribe(dock, nullptr, "com.canonical.Unity.LauncherEntry", "Update",
                                                           nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_update, &heard, nullptr);
    // The match rule is in place once the bus has answered a call made after it.
    g_autoptr(GVariant) id = g_dbus_connection_call_sync(dock, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);

    Gtk::Window window;
    window.set_default_size(200, 100);
    window.present();
    ASSERT_TRUE(main_queue::spin_until([&] { return window.get_mapped(); }, 10s));
    bool active = false;
    show_new_mail_attention(window, [&] { return active; });

    const std::string shown = "('application://org.vantor.MailVantor.desktop', {'count': <int64 1>, 'count-visible': <true>})";
    const std::string hidden = "('application://org.vantor.MailVantor.desktop', {'count': <int64 0>, 'count-visible': <false>})";
    // Two new messages: one mark, sent once.
    CVTNotificationCenterUtility::post_new_message(CVTNewMessageNotice::make("Bob", "Hi", "there", "Z-1"));
    CVTNotificationCenterUtility::post_new_message(CVTNewMessageNotice::make("Ann", "Lunch", "", "Z-2"));
    ASSERT_TRUE(main_queue::spin_until([&] { return !heard.empty() && urgent(window); }, 10s));
    EXPECT_EQ(heard, std::vector<std::string>{shown});

    // The application becomes active: the mark goes from the dock and the window stops asking.
    active = true;
    CVTNotificationCenterUtility::clear_dock_badge();
    ASSERT_TRUE(main_queue::spin_until([&] { return heard.size() == 2 && !urgent(window); }, 10s));
    EXPECT_EQ(heard, (std::vector<std::string>{shown, hidden}));

    // Mail that comes while the application is in front marks the dock but does not ask for attention.
    CVTNotificationCenterUtility::post_new_message(CVTNewMessageNotice::make("Carl", "Later", "", "Z-3"));
    ASSERT_TRUE(main_queue::spin_until([&] { return heard.size() == 3; }, 10s));
    EXPECT_EQ(heard.back(), shown);
    EXPECT_FALSE(urgent(window));

    stop_new_mail_attention();
    g_dbus_connection_signal_unsubscribe(dock, subscription);
}

}  // namespace
