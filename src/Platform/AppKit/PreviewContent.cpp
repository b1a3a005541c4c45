/*
 * Builds the widget that previews a file: a picture, the start of a text, or an icon with name and
 * details. make_preview_content guesses the content type from the name and the first bytes, then
 * picks the builder. The icon is the fallback for missing files, other types and images that fail
 * to load. Size limits are checked before an image is decoded and while a text is read. The
 * widgets are managed, so the container that receives the result takes them over.
 */
#include "PreviewContent.h"
#include "Platform/Foundation/Localization.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace vantor {

namespace {
// Limits that keep a hostile file from taking the memory: the file's bytes, the decoded pixels and the edge
// of the texture the window keeps.
constexpr std::uintmax_t max_image_file_bytes = 64u << 20;
constexpr std::int64_t max_image_pixels = 100'000'000;
constexpr int max_texture_edge = 4096;
// How much of a text is shown.
constexpr std::size_t max_text_bytes = 256u << 10;

struct GFreeString {
    void operator()(char* text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<char, GFreeString>;

// Returns at most limit bytes. A file that cannot be opened or is empty gives an empty string,
// because the buffer is cut to what was really read.
std::string read_start(const fs::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(limit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

bool file_exists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string mime_type_of(const std::string& content_type) {
    OwnedText mime(g_content_type_get_mime_type(content_type.c_str()));
    return mime ? std::string(mime.get()) : std::string();
}

Glib::RefPtr<Gdk::Texture> load_image(const fs::path& path) {
    std::error_code ec;
    auto bytes = fs::file_size(path, ec);
    // The error is tested along with the size, since a failed query has no meaningful size.
    if (ec || bytes > max_image_file_bytes) return {};
    int width = 0, height = 0;
    if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) return {};
    // The dimensions come from the file's header, before any pixels are decoded. The product is
    // widened first, as 50000 by 50000 would overflow an int. An image of 10000 by 10000 just
    // passes.
    if (width <= 0 || height <= 0 || std::int64_t(width) * height > max_image_pixels) return {};
    GError* error = nullptr;
    // Scales to fit the box with the aspect ratio kept: 8000 by 2000 gets a box of 4096 by 2000
    // and decodes to 4096 by 1024. Taking the smaller value keeps little images at their own size.
    GdkPixbuf* decoded = gdk_pixbuf_new_from_file_at_scale(path.c_str(), std::min(width, max_texture_edge),
                                                           std::min(height, max_texture_edge), TRUE, &error);
    if (!decoded) {
        g_clear_error(&error);
        return {};
    }
    // Photos carry their orientation in EXIF.
    GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(decoded);
    // The oriented picture is a reference of its own, so the decoded one is released whether or
    // not that step worked.
    g_object_unref(decoded);
    if (!upright) return {};
    GdkTexture* texture = gdk_texture_new_for_pixbuf(upright);
    g_object_unref(upright);
    // The wrapper takes over the texture's only reference, so it is not released here.
    return Glib::wrap(texture);
}

PreviewContent image_view(const Glib::RefPtr<Gdk::Texture>& texture) {
    auto* picture = Gtk::make_managed<Gtk::Picture>();
    picture->set_paintable(texture);
    picture->set_can_shrink(true);
    // Shrinks a large picture to the space available but never enlarges a small one.
    picture->set_content_fit(Gtk::ContentFit::SCALE_DOWN);
    picture->set_hexpand(true);
    picture->set_vexpand(true);
    return {picture, preview_content_kind::image};
}

PreviewContent text_view(const fs::path& path) {
    // One byte more than is shown tells a longer file from one that fits exactly: 262145 bytes
    // read means the text was cut, 262144 means it is complete.
    std::string bytes = read_start(path, max_text_bytes + 1);
    bool cut = bytes.size() > max_text_bytes;
    if (cut) bytes.resize(max_text_bytes);
    // The buffer takes only UTF-8. Files in other encodings, and a character split by the cut, get
    // replacement characters instead of being refused.
    OwnedText valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
    std::string text = valid.get();
    if (cut) text += "\n…";
    auto* view = Gtk::make_managed<Gtk::TextView>();
    view->set_editable(false);
    view->set_cursor_visible(false);
    view->set_monospace(true);
    view->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    view->set_left_margin(12);
    view->set_right_margin(12);
    view->set_top_margin(8);
    view->set_bottom_margin(8);
    view->get_buffer()->set_text(text);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_child(*view);
    scroller->set_hexpand(true);
    scroller->set_vexpand(true);
    return {scroller, preview_content_kind::text};
}

PreviewContent icon_view(const fs::path& path, const std::string& content_type, const std::string& title,
                         std::int64_t size, bool present) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    box->set_valign(Gtk::Align::CENTER);
    box->set_halign(Gtk::Align::CENTER);
    box->set_hexpand(true);
    box->set_vexpand(true);

    auto* image = Gtk::make_managed<Gtk::Image>();
    GIcon* icon = g_content_type_get_icon(content_type.c_str());
    if (icon) image->set(Glib::wrap(icon));
    image->set_pixel_size(128);
    box->append(*image);

    auto* name = Gtk::make_managed<Gtk::Label>(title.empty() ? path.filename().string() : title);
    name->add_css_class("title-2");
    name->set_wrap(true);
    name->set_max_width_chars(50);
    name->set_justify(Gtk::Justification::CENTER);
    box->append(*name);

    OwnedText description(g_content_type_get_description(content_type.c_str()));
    std::string details = description ? description.get() : "";
    // The details join the type's description and one more part with a dash, as in "PDF document —
    // 1.2 MB". A missing file says so instead of giving a size, even when the caller passed one,
    // and a negative size is left out.
    if (!present) {
        details += details.empty() ? "" : " — ";
        details += _("Not downloaded");
    } else if (size >= 0) {
        OwnedText shown_size(g_format_size(static_cast<guint64>(size)));
        details += details.empty() ? "" : " — ";
        details += shown_size.get();
    }
    auto* detail_label = Gtk::make_managed<Gtk::Label>(details);
    detail_label->add_css_class("dim-label");
    box->append(*detail_label);
    return {box, preview_content_kind::file_icon};
}
}  // namespace

std::string preview_content_type(const fs::path& path) {
    // For a missing file the guess rests on the name alone, so an attachment not yet downloaded
    // still gets a fitting icon.
    std::string start = file_exists(path) ? read_start(path, 4096) : std::string();
    OwnedText type(g_content_type_guess(path.filename().c_str(), reinterpret_cast<const guchar*>(start.data()),
                                        start.size(), nullptr));
    return type ? std::string(type.get()) : std::string("application/octet-stream");
}

PreviewContent make_preview_content(const fs::path& path, const std::string& title, std::int64_t size) {
    bool present = file_exists(path);
    std::string content_type = preview_content_type(path);
    if (present) {
        std::string mime = mime_type_of(content_type);
        if (mime.starts_with("image/")) {
            // An image that cannot be loaded goes on to the icon view below; it is not tried as
            // text.
            if (auto texture = load_image(path)) return image_view(texture);
        } else if (g_content_type_is_a(content_type.c_str(), "text/plain")) {
            return text_view(path);
        }
        // A negative size means the caller does not know it, so the file is asked. A size the
        // caller gave is kept, and if the query fails the details show none.
        if (size < 0) {
            std::error_code ec;
            auto bytes = fs::file_size(path, ec);
            if (!ec) size = static_cast<std::int64_t>(bytes);
        }
    }
    return icon_view(path, content_type, title, size, present);
}

}  // namespace vantor
