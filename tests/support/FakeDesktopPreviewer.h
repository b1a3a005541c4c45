/*
 * Answers ShowFile and Close over D-Bus, notes each call in public fields, and announces changes
 * of visibility as signals. The constructor connects, exports the object and then asks for the
 * name, so that whoever sees the name finds the object already there. Calls and the news of owning
 * the name arrive through the GLib main loop, so a test has to run it before looking at shown,
 * closes or owned(). Both methods go through set_visible(), which keeps the field and the
 * announced property in step.
 */
#pragma once
// The desktop's file previewer played on the test's private session bus: it owns the previewer's name on a
// connection of its own, records what it is asked, can refuse files, and presses arrows (SelectionEvent).
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace vantor::test {

class FakeDesktopPreviewer {
public:
    // The arguments of one ShowFile call, as received.
    struct Shown {
        std::string uri, window_handle;
        bool close_if_already_visible = false;
    };
    std::vector<Shown> shown;
    // Counts Close calls, including those made while nothing was visible.
    int closes = 0;
    bool refuse = false;  // ShowFile answers with an error
    // Returned when the Visible property is read. Setting it directly sends no signal;
    // set_visible() does.
    bool visible = false;

    FakeDesktopPreviewer() {
        g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // A connection of its own, not the shared one from g_bus_get, gives the fake a separate
        // unique name on the bus, as another process would have. The bus flag makes GDBus do the
        // Hello handshake that a message bus demands.
        bus_ = g_dbus_connection_new_for_address_sync(
            address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // Without a bus nothing is registered, owned() stays false and the destructor has nothing
        // to undo.
        if (!bus_) return;
        info_ = g_dbus_node_info_new_for_xml(introspection, nullptr);
        // The setter is null because Visible is declared read-only.
        static const GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};
        registration_ = g_dbus_connection_register_object(bus_, path, info_->interfaces[0], &vtable, this, nullptr, nullptr);
        owner_ = g_bus_own_name_on_connection(bus_, name, G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired, nullptr, this, nullptr);
    }
    // Undoes the constructor in reverse: the name and the object go before the connection they
    // live on. The flush sends what is still queued before the close.
    ~FakeDesktopPreviewer() {
        if (!bus_) return;
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(bus_, registration_);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_dbus_node_info_unref(info_);
    }
    FakeDesktopPreviewer(const FakeDesktopPreviewer&) = delete;
    FakeDesktopPreviewer& operator=(const FakeDesktopPreviewer&) = delete;

    // The name is ours on the bus.
    bool owned() const { return owned_; }

    // The user presses an arrow in the previewer.
    void press(GtkDirectionType direction) {
        // The null destination broadcasts the signal. The cast gives the variadic call exactly the
        // 32 bits that "u" reads; GTK_DIR_RIGHT goes out as 5.
        g_dbus_connection_emit_signal(bus_, nullptr, path, name, "SelectionEvent", g_variant_new("(u)", guint32(direction)),
                                      nullptr);
    }

private:
    static constexpr const char* name = "org.gnome.NautilusPreviewer2";
    static constexpr const char* path = "/org/gnome/NautilusPreviewer2";
    static constexpr const char* introspection =
        "<node><interface name='org.gnome.NautilusPreviewer2'>"
        "<method name='ShowFile'><arg type='s' name='uri' direction='in'/>"
        "<arg type='s' name='window_handle' direction='in'/>"
        "<arg type='b' name='close_if_already_visible' direction='in'/></method>"
        "<method name='Close'/>"
        "<signal name='SelectionEvent'><arg type='u' name='direction'/></signal>"
        "<property name='Visible' type='b' access='read'/>"
        "</interface></node>";

    // Runs from the main loop, so owned_ is still false when the constructor returns.
    static void on_acquired(GDBusConnection*, const char*, gpointer self) { static_cast<FakeDesktopPreviewer*>(self)->owned_ = true; }

    // Visible is the one property declared, so its name needs no check.
    static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char*, GError**, gpointer self) {
        return g_variant_new_boolean(static_cast<FakeDesktopPreviewer*>(self)->visible);
    }

    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeDesktopPreviewer*>(data);
        if (g_str_equal(method, "ShowFile")) {
            const char *uri = nullptr, *handle = nullptr;
            // A gboolean and not a bool, because "b" writes an int-sized value through the
            // pointer.
            gboolean close_if_visible = FALSE;
            // The "&s" strings are borrowed from the parameters; push_back copies them into the
            // std::string fields.
            g_variant_get(parameters, "(&s&sb)", &uri, &handle, &close_if_visible);
            // Recorded before the refusal, so refused files are in the list too. The close flag is
            // noted but does not change what happens here.
            self->shown.push_back({uri, handle, bool(close_if_visible)});
            if (self->refuse) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.gnome.NautilusPreviewer2.Error", "cannot show it");
                return;
            }
            self->set_visible(true);
        } else {
            // This can only be Close: GDBus itself rejects methods the introspection text does not
            // declare.
            ++self->closes;
            self->set_visible(false);
        }
        // Each call needs exactly one answer, or its caller waits for the timeout; hence the early
        // return after the error. Null stands for an empty result.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Sends PropertiesChanged even when the value stays the same. g_variant_new consumes the
    // builder, and "^as" reads the names up to the null, here none.
    void set_visible(bool now) {
        visible = now;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", "Visible", g_variant_new_boolean(now));
        const char* invalidated[] = {nullptr};
        g_dbus_connection_emit_signal(bus_, nullptr, path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                      g_variant_new("(sa{sv}^as)", name, &changed, invalidated), nullptr);
    }

    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    guint registration_ = 0;
    guint owner_ = 0;
    bool owned_ = false;
};

}  // namespace vantor::test
