/*
 * Talks to the desktop's file previewer through one D-Bus proxy, with every call asynchronous.
 * Construction requests the proxy, then the list of names the bus can start, and only then is the
 * availability question settled. A show first obtains a handle for the parent window and then
 * calls ShowFile; its answer, the previewer's signals and changes of the name's owner update the
 * flags that available and visible_for read. Answers can arrive after the object is gone, so those
 * that touch it check the shared alive_ flag first.
 */
#include "DesktopPreviewer.h"

#include <cstring>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SharedObjects.h"
#include "WindowHandle.h"

namespace vantor {

namespace {
// What an asynchronous answer needs: the previewer only while it lives, and the file it was about.
struct Pending {
    // Weak, so a waiting answer does not keep the flag alive. The flag's value is checked as well,
    // because the destructor clears it before the member itself is released.
    std::weak_ptr<bool> alive;
    DesktopPreviewer* previewer;
    std::filesystem::path file;
    unsigned request = 0;

    DesktopPreviewer* live() const {
        auto flag = alive.lock();
        return flag && *flag ? previewer : nullptr;
    }
};

std::string error_text(const GError* error) { return error ? error->message : "no answer"; }
}  // namespace

DesktopPreviewer& DesktopPreviewer::shared() { return of(Services::current()); }

DesktopPreviewer& DesktopPreviewer::of(Services& services) {
    return services.hooks<SharedObjects>().object_ref<DesktopPreviewer>([] { return std::make_shared<DesktopPreviewer>(); });
}

DesktopPreviewer::DesktopPreviewer() : cancellable_(g_cancellable_new()) {
    // Never started just to learn whether it is there: only a show starts it.
    g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START_AT_CONSTRUCTION, nullptr, bus_name,
                             object_path, bus_name, cancellable_, proxy_ready, new Pending{alive_, this, {}});
}

DesktopPreviewer::~DesktopPreviewer() {
    *alive_ = false;
    // Calls still under way end as cancelled, but their callbacks run later all the same and free
    // their Pending there; with the flag already cleared they leave this object alone.
    g_cancellable_cancel(cancellable_);
    if (proxy_) {
        // The handlers hold a raw pointer to this object, and the proxy could outlive our
        // reference to it.
        g_signal_handlers_disconnect_by_data(proxy_, this);
        g_object_unref(proxy_);
    }
    g_object_unref(cancellable_);
}

void DesktopPreviewer::proxy_ready(GObject*, GAsyncResult* result, gpointer data) {
    // Takes over the Pending allocated for the call, so it is freed on every way out.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    g_autoptr(GError) error = nullptr;
    GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &error);
    auto* self = pending->live();
    if (!self) {
        // The finish call handed us a reference, which nobody else would release now.
        if (proxy) g_object_unref(proxy);
        return;
    }
    if (!proxy) {
        log_warn("desktop_previewer no session bus: " + error_text(error));
        // A failure settles the question too: available stays false, and whoever checks settled
        // need not go on waiting.
        self->settled_ = true;
        return;
    }
    self->proxy_ = proxy;
    g_signal_connect(proxy, "g-signal", G_CALLBACK(on_signal), self);
    g_signal_connect(proxy, "g-properties-changed", G_CALLBACK(on_properties), self);
    g_signal_connect(proxy, "notify::g-name-owner", G_CALLBACK(on_owner), self);
    g_dbus_connection_call(g_dbus_proxy_get_connection(proxy), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, self->cancellable_, activatable_names,
                           new Pending{self->alive_, self, {}});
}

void DesktopPreviewer::activatable_names(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    auto* self = pending->live();
    if (!self) return;
    self->settled_ = true;
    if (!reply) {
        log_warn("desktop_previewer activatable names: " + error_text(error));
        return;
    }
    // Only the array is ours to free; the strings belong to reply, which must outlive the loop.
    g_autofree const char** names = nullptr;
    g_variant_get(reply, "(^a&s)", &names);
    for (auto** name = names; name && *name; ++name) {
        if (std::strcmp(*name, bus_name) == 0) self->activatable_ = true;
    }
}

bool DesktopPreviewer::has_owner() const {
    if (!proxy_) return false;
    g_autofree char* owner = g_dbus_proxy_get_name_owner(proxy_);
    return owner != nullptr;
}

// A previewer that is already running counts even if the bus could not start it, and the owner is
// looked up anew each time.
bool DesktopPreviewer::available() const { return proxy_ && !failed_ && (activatable_ || has_owner()); }

void DesktopPreviewer::on_owner(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<DesktopPreviewer*>(data);
    // A new owner may do what the old one failed to; a previewer gone shows nothing.
    self->failed_ = false;
    if (!self->has_owner()) self->visible_ = false;
}

void DesktopPreviewer::on_properties(GDBusProxy*, GVariant* changed, const char* const*, gpointer data) {
    auto* self = static_cast<DesktopPreviewer*>(data);
    gboolean visible = FALSE;
    // The change may concern other properties only, in which case the last known state stands.
    if (g_variant_lookup(changed, "Visible", "b", &visible)) self->visible_ = visible;
}

void DesktopPreviewer::on_signal(GDBusProxy*, const char*, const char* signal, GVariant* parameters, gpointer data) {
    auto* self = static_cast<DesktopPreviewer*>(data);
    if (std::strcmp(signal, "SelectionEvent") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) return;
    guint32 direction = 0;
    g_variant_get(parameters, "(u)", &direction);
    // The value comes from another process and is cast to an enum below, so numbers past the last
    // direction are dropped: 5 is right, 6 is ignored.
    if (direction > GTK_DIR_RIGHT) return;
    if (auto client = self->current_client()) client->previewer_selection_event(Gtk::DirectionType(direction));
}

void DesktopPreviewer::show_file(const std::filesystem::path& file, Gtk::Window* parent,
                                 std::weak_ptr<DesktopPreviewerClient> client) {
    // Replaced before anything can fail, so the failure below reaches the client that asked now,
    // not the previous one.
    client_ = std::move(client);
    g_autofree char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    if (!proxy_ || !uri) {
        if (auto owner = current_client()) owner->previewer_failed(file);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    export_window_handle(parent, [this, alive, uri = std::string(uri), file](std::string handle) {
        // The handle may arrive after the previewer was destroyed, so the flag is checked before
        // this is used.
        if (auto flag = alive.lock(); flag && *flag) call_show(uri, handle, file);
    });
}

void DesktopPreviewer::call_show(const std::string& uri, const std::string& handle, const std::filesystem::path& file) {
    auto shown = [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
        auto* self = pending->live();
        if (!self) return;
        // A later show or close has the last word on what is on screen.
        if (pending->request != self->request_) return;
        // Visibility is recorded only once the previewer has accepted the file, not when the call
        // goes out.
        if (reply) {
            self->visible_ = true;
            return;
        }
        log_warn("desktop_previewer ShowFile: " + error_text(error));
        self->failed_ = true;
        self->visible_ = false;
        if (auto client = self->current_client()) client->previewer_failed(pending->file);
    };
    // Each call carries its own number. If show number 1 is followed by a close, request_ becomes
    // 2 and the late answer to 1 changes nothing.
    g_dbus_proxy_call(proxy_, "ShowFile", g_variant_new("(ssb)", uri.c_str(), handle.c_str(), FALSE),
                      G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, shown, new Pending{alive_, this, file, ++request_});
}

void DesktopPreviewer::close(const DesktopPreviewerClient* client) {
    // Only the client that showed last may close, so an earlier one cannot shut a preview that has
    // passed to another.
    if (!proxy_ || current_client().get() != client) return;
    visible_ = false;
    ++request_;
    // Uses nothing of this object, hence no Pending. Cancellation is the normal end when the
    // previewer is destroyed, so it is not logged.
    auto closed = [](GObject* source, GAsyncResult* result, gpointer) {
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
        if (!reply && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            log_warn("desktop_previewer Close: " + error_text(error));
    };
    g_dbus_proxy_call(proxy_, "Close", nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, closed, nullptr);
}

bool DesktopPreviewer::visible_for(const DesktopPreviewerClient* client) const {
    // Without the null check, a null client would match a last client that has expired, since both
    // compare as null.
    return visible_ && client && current_client().get() == client;
}

}  // namespace vantor
