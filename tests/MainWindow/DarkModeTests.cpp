/*
 * Checks that the dark mode tracker follows the desktop's appearance by two routes. The first test
 * switches GTK's settings and counts the notifications and log lines of the shared tracker. The
 * second puts a small settings portal on the session bus and drives a fresh tracker through its
 * replies and change signals. Both start from a light GTK theme, because those settings belong to
 * the whole process and keep what an earlier test left. The portal's traffic moves only while the
 * main loop runs, so that test waits where the first can check at once.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <chrono>

#include "LogCapture.h"
#include "MainWindow/CVTDarkMode.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"

using namespace vantor;

namespace {

// The desktop's appearance switched through GTK's settings, as a theme change delivers it.
TEST(DarkMode, PostsAndLogsEachChangeOfTheDesktopsAppearanceOnce) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    test::LogCapture log;
    auto settings = Gtk::Settings::get_default();
    settings->property_gtk_theme_name() = "Adwaita";
    settings->property_gtk_application_prefer_dark_theme() = false;
    auto& tracker = CVTDarkMode::shared();
    tracker.get_window();
    // The recorded state is set by hand to the present light appearance, so the first switch to
    // dark counts as a change whatever the shared tracker held before.
    tracker.darkmode = tracker.is_dark_appearance();
    ASSERT_FALSE(tracker.darkmode);

    int posted = 0;
    auto token = NotificationCenter::default_center().add_observer("dark_mode_changed_noty",
                                                                   [&](const Notification&) { ++posted; });
    settings->property_gtk_application_prefer_dark_theme() = true;
    // No loop is run before this check: GTK reports a property change to its listeners during the
    // assignment itself.
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(tracker.darkmode);
    // Still dark by another road: nothing to tell.
    settings->property_gtk_theme_name() = "Adwaita-dark";
    // The dark theme name was set while the preference was still on, and only now is the
    // preference dropped. One of the two says dark at each step, so the count stays at 1.
    settings->property_gtk_application_prefer_dark_theme() = false;
    EXPECT_EQ(posted, 1);
    // Now neither the name nor the preference says dark, which makes the second and last change.
    settings->property_gtk_theme_name() = "Adwaita";
    EXPECT_EQ(posted, 2);
    EXPECT_FALSE(tracker.darkmode);
    EXPECT_EQ(log.count_starting_with("darkmode changed true"), 1);
    EXPECT_EQ(log.count_starting_with("darkmode changed false"), 1);
    // The observer writes to the local counter, so it must not outlive this test.
    NotificationCenter::default_center().remove_observer(token);
}

// The desktop's settings portal on the test's own session bus, as the desktop's dark switch drives it: it
// answers ReadOne (or, as older portals, only Read, with the value wrapped once more) and signals each change.
class SettingsPortal {
public:
    explicit SettingsPortal(bool read_one, std::uint32_t scheme) : read_one_(read_one), scheme_(scheme) {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // ReadOne is left out of the interface when read_one is false, so a caller gets an error
        // from the bus library and has to fall back to Read.
        std::string xml = std::string("<node><interface name='org.freedesktop.portal.Settings'>") +
                          (read_one ? "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                                      "<arg type='v' direction='out'/></method>"
                                    : "") +
                          "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                          "<arg type='v' direction='out'/></method>"
                          "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
                          "</interface></node>";
        info_ = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
        static const GDBusInterfaceVTable vtable{&SettingsPortal::method, nullptr, nullptr, {}};
        // The object's own address travels as user data to the method handler, so a portal must
        // stay where it was built until it is unregistered.
        object_ = g_dbus_connection_register_object(bus_, path, info_->interfaces[0], &vtable, this, nullptr, nullptr);
        // The name is granted asynchronously. The callback sets owned_ once the main loop delivers
        // it, and callers wait for owned() before relying on the portal.
        owner_ = g_bus_own_name_on_connection(bus_, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              [](GDBusConnection*, const gchar*, gpointer self) {
                                                  static_cast<SettingsPortal*>(self)->owned_ = true;
                                              },
                                              nullptr, this, nullptr);
    }
    ~SettingsPortal() {
        // The name and the object are given up while the connection is still held; the reference
        // to it goes last.
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(bus_, object_);
        g_dbus_node_info_unref(info_);
        g_object_unref(bus_);
    }
    bool owned() const { return owned_; }
    void set(const char* name_space, const char* key, std::uint32_t scheme) {
        // The value is stored before the signal goes out, so a client that reads again on the
        // signal gets the new one. Other keys are signalled without touching the stored scheme.
        if (std::string(key) == "color-scheme") scheme_ = scheme;
        g_dbus_connection_emit_signal(bus_, nullptr, path, "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", name_space, key, g_variant_new_uint32(scheme)), nullptr);
    }
    int reads = 0;

private:
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static void method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* parameters,
                       GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<SettingsPortal*>(data);
        const gchar *name_space = nullptr, *key = nullptr;
        // The & in the format borrows both strings from the parameters: they are not freed here
        // and hold only during this call.
        g_variant_get(parameters, "(&s&s)", &name_space, &key);
        if (std::string(name_space) != "org.freedesktop.appearance" || std::string(key) != "color-scheme") {
            return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "no such key");
        }
        // Counts answered reads only; a request for another key has already returned with
        // NotFound.
        ++self->reads;
        GVariant* value = g_variant_new_uint32(self->scheme_);
        // For scheme 1, ReadOne answers a variant holding 1, while Read answers a variant holding
        // a variant holding 1.
        if (std::string(name) == "Read") value = g_variant_new_variant(value);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    }
    bool read_one_;
    std::uint32_t scheme_;
    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    guint object_ = 0, owner_ = 0;
    bool owned_ = false;
};

// The desktop's dark switch as GNOME sets it: only the portal's color-scheme moves, GTK's theme stays light.
TEST(DarkMode, FollowsTheSettingsPortalsColorScheme) {
    using namespace std::chrono_literals;
    gtk_init();
    Gtk::init_gtkmm_internals();
    auto settings = Gtk::Settings::get_default();
    settings->property_gtk_theme_name() = "Adwaita";
    for (bool read_one : {true, false}) {
        SCOPED_TRACE(read_one ? "ReadOne" : "Read only");
        // The round before ends with this preference switched on by the tracker, so it is put back
        // to light here.
        settings->property_gtk_application_prefer_dark_theme() = false;
        SettingsPortal portal(read_one, 1);
        // The name must be owned before the tracker is made, or its first question could find no
        // portal to answer it.
        ASSERT_TRUE(main_queue::spin_until([&] { return portal.owned(); }, 30s));
        // A tracker of its own for each round, declared after the portal and so destroyed before
        // it.
        CVTDarkMode tracker;
        tracker.get_window();
        tracker.darkmode = tracker.is_dark_appearance();
        // GTK's settings are light at this point, so the dark state awaited next has to come from
        // the portal.
        ASSERT_FALSE(tracker.darkmode);

        // Dark at start from the portal's answer; GTK's own widgets go dark with it.
        ASSERT_TRUE(main_queue::spin_until([&] { return tracker.is_dark(); }, 30s));
        EXPECT_TRUE(settings->property_gtk_application_prefer_dark_theme().get_value());

        // Another setting changes nothing; the switch back to the default is light again.
        portal.set("org.gnome.desktop.interface", "color-scheme", 0);
        portal.set("org.freedesktop.appearance", "accent-color", 0);
        portal.set("org.freedesktop.appearance", "color-scheme", 0);
        ASSERT_TRUE(main_queue::spin_until([&] { return !tracker.is_dark(); }, 30s));
        EXPECT_FALSE(settings->property_gtk_application_prefer_dark_theme().get_value());
        portal.set("org.freedesktop.appearance", "color-scheme", 1);
        ASSERT_TRUE(main_queue::spin_until([&] { return tracker.is_dark(); }, 30s));
        // A lower bound, since how often the tracker reads is left open; it proves that the
        // starting value was asked for and answered.
        EXPECT_GE(portal.reads, 1);
    }
}

}  // namespace
