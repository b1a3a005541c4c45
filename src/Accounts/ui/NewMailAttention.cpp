/*
 * Translates changes of the badge mark into the window's X11 urgency hint through one registered
 * callback. The application's activity is asked at each change of the mark, not in between.
 */
#include "NewMailAttention.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include "Accounts/Notifications/CVTNotificationCenterUtility.h"

namespace vantor {

namespace {

void set_urgency(Gtk::Window& window, bool urgent) {
#ifdef GDK_WINDOWING_X11
    // The surface is null before the window is realized, and a build with X11 support may still
    // run on another display server.
    auto* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (surface && GDK_IS_X11_SURFACE(surface)) gdk_x11_surface_set_urgency_hint(surface, urgent);
#else
    (void)window;
    (void)urgent;
#endif
}

}  // namespace

void show_new_mail_attention(Gtk::Window& window, std::function<bool()> application_active) {
    CVTNotificationCenterUtility::set_on_badge_changed(
        [&window, application_active = std::move(application_active)](const std::optional<std::string>& mark) {
            // Without an activity function the application counts as not active.
            set_urgency(window, mark && !(application_active && application_active()));
        });
}

void stop_new_mail_attention() { CVTNotificationCenterUtility::set_on_badge_changed(nullptr); }

}  // namespace vantor
