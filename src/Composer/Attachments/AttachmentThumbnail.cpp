/*
 * Finds a small picture for an attachment while bounding what a huge or damaged file can cost. A
 * worker thread tries the desktop's ready thumbnail, then the file itself, both through one
 * decoder that checks file size, type and pixel size before it decodes. The result travels in a
 * heap job back to the main context that asked, where it becomes a texture or, with no picture,
 * the icon of the file's type.
 */
#include "AttachmentThumbnail.h"

#include <gio/gio.h>

#include <fstream>
#include <memory>
#include <vector>

#include "DesktopThumbnail.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor {

namespace {

// Shared with the loader's signal handler: the limits and the wanted size go in, and a non-empty
// refusal comes out, since the signal itself cannot return an error.
struct SizeCheck {
    ThumbnailLimits limits;
    int size = 0;
    std::string refused;
};

// Called once the loader has read the header: refuse before the pixels, or ask for the scaled size only.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* check = static_cast<SizeCheck*>(data);
    // The product is widened to 64 bits, as two sides that each pass could still overflow an int
    // when multiplied.
    if (width <= 0 || height <= 0 || width > check->limits.max_side || height > check->limits.max_side ||
        std::int64_t(width) * height > check->limits.max_pixels) {
        check->refused = "the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        // The handler cannot stop the loader, so it asks for a single pixel, and the decoder gives
        // up after the current write.
        gdk_pixbuf_loader_set_size(loader, 1, 1);
        return;
    }
    // Only shrinks: 1024 x 512 at size 256 gives scale 0.25 and 256 x 128, while a smaller picture
    // keeps its size. A side that would fall to 0, as the 8 of 8192 x 8 does, becomes 1.
    double scale = std::min(1.0, double(check->size) / std::max(width, height));
    gdk_pixbuf_loader_set_size(loader, std::max(1, int(width * scale)), std::max(1, int(height * scale)));
}

// A loader must be closed before its last reference goes, also on an early return; closing it a
// second time does nothing.
struct LoaderFree {
    void operator()(GdkPixbufLoader* loader) const {
        gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
    }
};

bool looks_like_image(const std::filesystem::path& file) {
    std::vector<char> head(4096);
    std::ifstream in(file, std::ios::binary);
    in.read(head.data(), std::streamsize(head.size()));
    auto length = std::size_t(in.gcount());
    g_autofree gchar* type = g_content_type_guess(file.filename().c_str(), reinterpret_cast<const guchar*>(head.data()),
                                                  length, nullptr);
    // Vector pictures are left to the desktop's thumbnailer: their cost is not bounded by their size.
    return type && g_str_has_prefix(type, "image/") && !g_content_type_is_a(type, "image/svg+xml");
}

}  // namespace

// On success the caller owns a reference to the picture and must release it; otherwise it gets the
// reason as text.
std::expected<GdkPixbuf*, std::string> decode_bounded_thumbnail(const std::filesystem::path& file, int size,
                                                                const ThumbnailLimits& limits) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::unexpected(std::string("not a regular file"));
    auto bytes = std::filesystem::file_size(file, ec);
    if (ec || bytes > limits.max_file_bytes) return std::unexpected(std::string("the file is too large"));
    if (!looks_like_image(file)) return std::unexpected(std::string("not an image"));
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected(std::string("unreadable"));

    // Declared before the loader so that it outlives it: closing the loader on an early return may
    // still call the handler with this address.
    SizeCheck check{limits, size, {}};
    std::unique_ptr<GdkPixbufLoader, LoaderFree> loader(gdk_pixbuf_loader_new());
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &check);
    std::vector<char> chunk(64 * 1024);
    while (in) {
        in.read(chunk.data(), std::streamsize(chunk.size()));
        auto got = std::size_t(in.gcount());
        if (got == 0) break;
        g_autoptr(GError) error = nullptr;
        bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(chunk.data()), got, &error);
        // Asked before the write's own result, so that a refused size is not reported as damage.
        if (!check.refused.empty()) return std::unexpected(check.refused);
        if (!written) return std::unexpected(std::string("damaged: ") + (error ? error->message : "unreadable"));
    }
    g_autoptr(GError) error = nullptr;
    // The loader may not parse a small file until it is closed, so a refusal can also come only
    // now.
    bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
    if (!check.refused.empty()) return std::unexpected(check.refused);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!closed || !pixbuf) return std::unexpected(std::string("damaged: ") + (error ? error->message : "no picture"));
    return GDK_PIXBUF(g_object_ref(pixbuf));
}

// Falls back to the generic text icon when the type cannot be queried or has no icon.
Glib::RefPtr<Gdk::Paintable> content_type_icon(const std::filesystem::path& file, int size) {
    g_autoptr(GFile) gfile = g_file_new_for_path(file.c_str());
    g_autoptr(GFileInfo) info = g_file_query_info(gfile, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                                  nullptr, nullptr);
    Glib::RefPtr<Gio::Icon> icon;
    if (info && g_file_info_get_content_type(info))
        icon = Gio::content_type_get_icon(g_file_info_get_content_type(info));
    if (!icon) icon = Gio::ThemedIcon::create("text-x-generic");
    auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    return theme->lookup_icon(icon, size, 1, Gtk::TextDirection::NONE, Gtk::IconLookupFlags::FORCE_REGULAR);
}

void load_attachment_thumbnail(const std::filesystem::path& file, int size,
                               std::function<void(Glib::RefPtr<Gdk::Paintable>)> done) {
    struct Job {
        std::filesystem::path file;
        int size;
        std::function<void(Glib::RefPtr<Gdk::Paintable>)> done;
        GdkPixbuf* picture = nullptr;
    };
    // Freed by the task's callback, which is why the task data gets no destroy function.
    auto* job = new Job{file, size, std::move(done)};
    g_autoptr(GTask) task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        g_task_propagate_boolean(G_TASK(result), nullptr);
        if (job->picture) {
            auto texture = Glib::wrap(gdk_texture_new_for_pixbuf(job->picture));
            g_object_unref(job->picture);
            return job->done(texture);
        }
        job->done(content_type_icon(job->file, job->size));
    }, job);
    g_task_set_task_data(task, job, nullptr);
    g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
        auto* job = static_cast<Job*>(data);
        auto thumbnail = desktop_thumbnail_file(job->file, job->size);
        if (!thumbnail.empty()) {
            if (auto picture = decode_bounded_thumbnail(thumbnail, job->size)) job->picture = *picture;
        }
        // Also reached when the desktop has a thumbnail that could not be decoded.
        if (!job->picture) {
            if (auto picture = decode_bounded_thumbnail(job->file, job->size)) job->picture = *picture;
        }
        // The worker must not touch the job after this, as the callback may already be freeing it.
        g_task_return_boolean(task, TRUE);
    });
}

}  // namespace vantor
