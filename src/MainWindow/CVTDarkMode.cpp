/*
 * Decides whether the desktop is dark and posts a notification when the answer flips. Two sources
 * feed it: change signals of GTK's settings, and a D-Bus proxy whose replies and signals end in
 * set_portal_color_scheme. Both lead to update_darkmode, which compares a fresh is_dark_appearance
 * with the stored darkmode. Nothing is followed until get_window is called, and a portal that
 * fails leaves the decision to GTK's settings.
 */
#include "CVTDarkMode.h"

#include <gio/gio.h>
#include <gtkmm.h>

#include <cstring>

#include "Platform/Foundation/CResource.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* portal_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";

// The number inside any depth of variants: the portal's older Read wraps the value once more than ReadOne.
std::optional<std::uint32_t> scheme_of(GVariant* value) {
    // An own reference is taken because each reset below releases the value it replaces, while the
    // caller keeps its own. A ReadOne reply's child takes one round to reach the number, a Read
    // reply's two, and the value of a SettingChanged signal none, since g_variant_get has already
    // opened it.
    CResource<GVariant, g_variant_unref> current(g_variant_ref(value));
    while (g_variant_is_of_type(current.get(), G_VARIANT_TYPE_VARIANT))
        current.reset(g_variant_get_variant(current.get()));
    if (!g_variant_is_of_type(current.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
    return g_variant_get_uint32(current.get());
}

}  // namespace

// The session bus side: a proxy of the settings portal that reads the color-scheme once and follows its
// changes. Its asynchronous calls hold it weakly, so the tracker may go while one is under way.
struct CVTDarkMode::Portal : std::enable_shared_from_this<Portal> {
    explicit Portal(CVTDarkMode& tracker) : owner(tracker), cancellable(g_cancellable_new()) {}
    // Cancelling makes the calls under way finish with an error, and their callbacks then find the
    // weak pointer expired. The signal handler holds a raw pointer to this object, so it must be
    // disconnected here.
    ~Portal() {
        g_cancellable_cancel(cancellable.get());
        if (proxy && signal_id) g_signal_handler_disconnect(proxy.get(), signal_id);
    }

    CVTDarkMode& owner;
    CResource<GCancellable, g_object_unref> cancellable;
    CResource<GDBusProxy, g_object_unref> proxy;
    gulong signal_id = 0;

    // The user data of one asynchronous call: allocated when the call starts, and freed by the
    // unique_ptr its callback opens with, whichever way that returns.
    struct Call {
        std::weak_ptr<Portal> portal;
        bool read_one = true;
    };

    // Must run on an object already held by a shared_ptr: in the constructor weak_from_this would
    // still be empty, and the callback would give up.
    void start() {
        g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr, portal_name,
                                 portal_path, portal_interface, cancellable.get(), &Portal::proxy_made,
                                 new Call{weak_from_this(), true});
    }

    // ReadOne first; a portal older than it answers Read.
    void read(bool read_one) {
        g_dbus_proxy_call(proxy.get(), read_one ? "ReadOne" : "Read",
                          g_variant_new("(ss)", appearance_namespace, color_scheme_key), G_DBUS_CALL_FLAGS_NONE, -1,
                          cancellable.get(), &Portal::read_done, new Call{weak_from_this(), read_one});
    }

    static void proxy_made(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        g_autoptr(GError) error = nullptr;
        // The result is collected before the tracker is looked up, so the proxy or the error is
        // released even when the tracker has gone.
        CResource<GDBusProxy, g_object_unref> made(g_dbus_proxy_new_for_bus_finish(result, &error));
        auto self = call->portal.lock();
        if (!self) return;
        if (!made) return log_verbose(std::string("settings portal not available: ") + (error ? error->message : ""));
        self->proxy = std::move(made);
        // Connected before the first read, so a change made while the read is under way is not
        // missed.
        self->signal_id = g_signal_connect(self->proxy.get(), "g-signal", G_CALLBACK(&Portal::signalled), self.get());
        self->read(true);
    }

    static void read_done(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
        auto self = call->portal.lock();
        if (!self) return;
        if (!reply) {
            // A failed ReadOne is tried once more as Read. That second call carries read_one
            // false, so its failure ends here, and a cancelled call is not repeated.
            if (call->read_one && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return self->read(false);
            return log_verbose(std::string("settings portal gives no color-scheme: ") + (error ? error->message : ""));
        }
        if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return;
        g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
        if (auto scheme = scheme_of(value)) self->owner.set_portal_color_scheme(*scheme);
    }

    static void signalled(GDBusProxy*, const gchar*, const gchar* signal_name, GVariant* parameters, gpointer data) {
        if (std::strcmp(signal_name, "SettingChanged") != 0) return;
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        const gchar* name_space = nullptr;
        const gchar* key = nullptr;
        g_autoptr(GVariant) value = nullptr;
        // The two strings are borrowed from parameters and must not be freed; value is a new
        // reference that g_autoptr releases.
        g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
        if (std::strcmp(name_space, appearance_namespace) != 0 || std::strcmp(key, color_scheme_key) != 0) return;
        if (auto scheme = scheme_of(value)) static_cast<Portal*>(data)->owner.set_portal_color_scheme(*scheme);
    }
};

CVTDarkMode& CVTDarkMode::shared() {
    return shared_object<CVTDarkMode>();
}

CVTDarkMode::CVTDarkMode() = default;

// The settings handlers capture this, so they are disconnected first. Dropping the portal then
// cancels its calls while the tracker it refers to is still whole.
CVTDarkMode::~CVTDarkMode() {
    for (auto& connection : connections_) connection.disconnect();
    portal_.reset();
}

bool CVTDarkMode::is_dark_appearance() const {
    // The desktop's switch says dark or light outright; without a preference GTK's settings decide.
    if (portal_scheme_ == 1u) return true;
    if (portal_scheme_ == 2u) return false;
    auto settings = Gtk::Settings::get_default();
    if (!settings) return false;
    if (settings->property_gtk_application_prefer_dark_theme().get_value()) return true;
    // The theme's name is the last resort: "Adwaita-dark" counts as dark, in upper or lower case
    // alike.
    Glib::ustring theme = settings->property_gtk_theme_name().get_value();
    return theme.lowercase().find("dark") != Glib::ustring::npos;
}

void CVTDarkMode::get_window() {
    // A second call would connect the handlers again and replace the portal.
    if (watching_) return;
    watching_ = true;
    if (auto settings = Gtk::Settings::get_default()) {
        auto changed = [this] { update_darkmode(); };
        connections_.push_back(settings->property_gtk_application_prefer_dark_theme().signal_changed().connect(changed));
        connections_.push_back(settings->property_gtk_theme_name().signal_changed().connect(changed));
    }
    portal_ = std::make_shared<Portal>(*this);
    portal_->start();
}

void CVTDarkMode::set_portal_color_scheme(std::uint32_t scheme) {
    // Stored before GTK's preference is written: that write fires the handler from get_window,
    // which calls update_darkmode and must already see the new scheme. The call at the end then
    // finds nothing left to change.
    portal_scheme_ = scheme;
    // GTK 4.8 does not read the portal itself: its own widgets (header bar, menus, dialogs) follow through its
    // dark preference, which is given back when the portal stops asking for dark.
    if (auto settings = Gtk::Settings::get_default()) {
        bool dark = scheme == 1;
        // After 1 the preference is on and the flag set; a following 0 still enters here, turns
        // the preference off and clears the flag. A 0 with no 1 before it leaves the user's own
        // preference alone, whereas 2 turns it off in either case.
        if (dark || scheme == 2 || gtk_dark_from_portal_) {
            gtk_dark_from_portal_ = dark;
            if (settings->property_gtk_application_prefer_dark_theme().get_value() != dark)
                settings->property_gtk_application_prefer_dark_theme() = dark;
        }
    }
    update_darkmode();
}

void CVTDarkMode::update_darkmode() {
    bool dark = is_dark_appearance();
    if (dark == darkmode) return;
    // Set before the post, so an observer that asks is_dark while handling the notification gets
    // the new answer.
    darkmode = dark;
    log_verbose(std::string("darkmode changed ") + (dark ? "true" : "false"));
    NotificationCenter::default_center().post("dark_mode_changed_noty");
}

}  // namespace vantor
