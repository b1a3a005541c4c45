/*
 * Asks the desktop's file manager over the session bus to show a file and, when that fails, opens
 * the parent folder with its default handler. The caller gets no result; a failure of either route
 * goes to the log. The call blocks its thread for up to 5000 ms awaiting the reply.
 */
#include "WorkspaceReveal.h"

#include <gio/gio.h>
#include <glib.h>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ProgramEnvironment.h"

namespace vantor {

void reveal_in_desktop_file_manager(const std::filesystem::path& file) {
    g_autofree char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    // A relative path has no URI, so it ends here with nothing opened or logged.
    if (!uri) return;
    const char* uris[] = {uri, nullptr};
    GVariant* parameters = g_variant_new("(^ass)", uris, "");
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus) {
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (reply) return;
    } else {
        // The call would have consumed the floating parameters; without a bus they are sunk and
        // released here.
        g_variant_unref(g_variant_ref_sink(parameters));
    }
    log_warn(std::string("show in file manager: ") + (error ? error->message : "no session bus") + "; opening the folder");
    g_autofree char* folder_uri = g_filename_to_uri(file.parent_path().c_str(), nullptr, nullptr);
    g_autoptr(GError) launch_error = nullptr;
    g_autoptr(GAppLaunchContext) context = program_launch_context();
    if (folder_uri && !g_app_info_launch_default_for_uri(folder_uri, context, &launch_error)) {
        log_error(std::string("show_message_folder ") + (launch_error ? launch_error->message : "no handler"));
    }
}

}  // namespace vantor
