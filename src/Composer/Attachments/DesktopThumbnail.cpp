/*
 * Looks for a file's thumbnail in steps of rising cost: the path GIO already reports, the
 * factory's own cache, then a new picture made by a thumbnailer, saved and looked up again. The
 * first step that finds a picture ends the search, and an empty path stands for failure at
 * whatever step. The URI and modification time together identify the file in the factory's
 * lookups, saves and failure records, so an edited file counts as a new one.
 */
#include "DesktopThumbnail.h"

#include <gio/gio.h>

#define GNOME_DESKTOP_USE_UNSTABLE_API
#include <libgnome-desktop/gnome-desktop-thumbnail.h>

#include <string>

#include "Platform/Foundation/Log.h"

namespace vantor {

std::filesystem::path desktop_thumbnail_file(const std::filesystem::path& file, int size) {
    g_autoptr(GFile) gfile = g_file_new_for_path(file.c_str());
    g_autoptr(GFileInfo) info = g_file_query_info(
        gfile, G_FILE_ATTRIBUTE_THUMBNAIL_PATH "," G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE "," G_FILE_ATTRIBUTE_TIME_MODIFIED,
        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (!info) return {};
    // The string belongs to `info`; the returned path copies it before `info` is released.
    if (const char* cached = g_file_info_get_attribute_byte_string(info, G_FILE_ATTRIBUTE_THUMBNAIL_PATH)) return cached;
    const char* type = g_file_info_get_content_type(info);
    if (!type) return {};
    g_autofree gchar* mime = g_content_type_get_mime_type(type);
    g_autofree gchar* uri = g_file_get_uri(gfile);
    auto modified = time_t(g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_TIME_MODIFIED));
    // The factory takes a size class, not pixels: 128 still asks for the normal class, 129 for the
    // large one.
    g_autoptr(GnomeDesktopThumbnailFactory) factory = gnome_desktop_thumbnail_factory_new(
        size > 128 ? GNOME_DESKTOP_THUMBNAIL_SIZE_LARGE : GNOME_DESKTOP_THUMBNAIL_SIZE_NORMAL);
    if (g_autofree char* made = gnome_desktop_thumbnail_factory_lookup(factory, uri, modified)) return made;
    if (!mime || gnome_desktop_thumbnail_factory_has_valid_failed_thumbnail(factory, uri, modified) ||
        !gnome_desktop_thumbnail_factory_can_thumbnail(factory, uri, mime, modified))
        return {};
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkPixbuf) picture = gnome_desktop_thumbnail_factory_generate_thumbnail(factory, uri, mime, nullptr, &error);
    if (!picture) {
        log_verbose(std::string("thumbnail_failed ") + mime + " " + (error ? error->message : ""));
        gnome_desktop_thumbnail_factory_create_failed_thumbnail(factory, uri, modified, nullptr, nullptr);
        return {};
    }
    // `error` can be passed again because it is still null after a successful generation.
    if (!gnome_desktop_thumbnail_factory_save_thumbnail(factory, picture, uri, modified, nullptr, &error)) {
        log_verbose(std::string("thumbnail_not_saved ") + (error ? error->message : ""));
        return {};
    }
    g_autofree char* saved = gnome_desktop_thumbnail_factory_lookup(factory, uri, modified);
    return saved ? std::filesystem::path(saved) : std::filesystem::path();
}

}  // namespace vantor
