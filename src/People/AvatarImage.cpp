/*
 * Decodes, scales, recolours and writes the pictures used as avatars, on top of gdk-pixbuf. Bytes
 * from a file or elsewhere pass through decode_image, which applies the limits before and after
 * decoding, and come out as a shared, constant AvatarImage. The changing functions never touch
 * their input: they work on a fresh pixbuf and wrap it through adopt. For drawing, layer_image
 * converts the pixels once to cairo's format and keeps the result with the picture.
 */
#include "AvatarImage.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "Platform/Foundation/CResource.h"

namespace vantor {

namespace {

struct SizeCheck {
    std::int64_t max_pixels = 0;
};

// Once the header gives the size: a picture too large is asked for at no size, which makes the format's module
// stop with an error before it allocates its pixels.
void refuse_huge(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* check = static_cast<SizeCheck*>(data);
    // The product is taken in 64 bits, as 100000 by 100000 would overflow an int. With the default
    // limit of 16777216 pixels, 5000 by 3000 passes and 5000 by 4000 is refused.
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > check->max_pixels) {
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

// Takes over the caller's reference, so a borrowed pixbuf needs a reference of its own first. Null
// passes through, which lets callers hand over a gdk-pixbuf result unchecked.
AvatarImagePtr adopt(GdkPixbuf* pixbuf) {
    if (!pixbuf) return nullptr;
    return std::make_shared<const AvatarImage>(pixbuf);
}

// A copy with an alpha channel, whose pixels can be changed.
GdkPixbuf* rgba_copy(const AvatarImage& image) {
    GdkPixbuf* source = image.pixbuf();
    if (gdk_pixbuf_get_has_alpha(source)) return gdk_pixbuf_copy(source);
    // FALSE means that no colour is turned transparent: every pixel of the copy starts fully
    // opaque.
    return gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0);
}

// Calls change with a pointer to the four bytes of each pixel: red, green, blue, alpha. The step
// of 4 holds because rgba_copy always gives an alpha channel; rows are reached through the stride,
// as they may be padded.
template <class Change>
AvatarImagePtr with_pixels(const AvatarImage& image, Change change) {
    GdkPixbuf* copy = rgba_copy(image);
    if (!copy) return nullptr;
    const int width = gdk_pixbuf_get_width(copy), height = gdk_pixbuf_get_height(copy);
    const int stride = gdk_pixbuf_get_rowstride(copy);
    guchar* pixels = gdk_pixbuf_get_pixels(copy);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) change(pixels + y * stride + x * 4);
    }
    return adopt(copy);
}

// Maps 0 to 1 onto 0 to 255 with rounding, so 0.5 gives 128; values outside the range are clamped
// rather than wrapped.
guchar channel(double value) { return static_cast<guchar>(std::clamp(std::lround(value * 255.0), 0L, 255L)); }

}  // namespace

AvatarImage::~AvatarImage() {
    if (pixbuf_) g_object_unref(pixbuf_);
}

std::shared_ptr<layers::Image> AvatarImage::layer_image() const {
    // An early return also counts as the one run: after a failure the layer image stays null and
    // later calls give null without trying again.
    std::call_once(layer_once_, [this] {
        // Pictures are only ever made smaller: 256 by 256 becomes 64 by 64, while 48 by 48 keeps
        // its size.
        const int width = std::min(this->width(), layer_side), height = std::min(this->height(), layer_side);
        if (width <= 0 || height <= 0) return;
        g_autoptr(GdkPixbuf) scaled = gdk_pixbuf_scale_simple(pixbuf_, width, height, GDK_INTERP_BILINEAR);
        if (!scaled) return;
        CResource<cairo_surface_t, cairo_surface_destroy> surface(
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return;
        // Cairo requires a flush before its pixels are written directly, and the mark_dirty below
        // afterwards.
        cairo_surface_flush(surface.get());
        // gdk-pixbuf keeps RGB(A) bytes; cairo wants premultiplied native-endian ARGB words.
        const int channels = gdk_pixbuf_get_n_channels(scaled);
        const bool alpha = gdk_pixbuf_get_has_alpha(scaled);
        const int from_stride = gdk_pixbuf_get_rowstride(scaled);
        const guchar* from = gdk_pixbuf_read_pixels(scaled);
        unsigned char* to = cairo_image_surface_get_data(surface.get());
        const int to_stride = cairo_image_surface_get_stride(surface.get());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const guchar* p = from + y * from_stride + x * channels;
                const std::uint32_t a = alpha ? p[3] : 255;
                // Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) /
                // 255 = 100.
                auto pre = [a](guchar value) { return static_cast<std::uint32_t>((value * a + 127) / 255); };
                *reinterpret_cast<std::uint32_t*>(to + y * to_stride + x * 4) =
                    (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
            }
        }
        cairo_surface_mark_dirty(surface.get());
        layer_image_ = std::make_shared<layers::Image>(surface.release(), 1.0);
    });
    return layer_image_;
}

AvatarImagePtr decode_image(std::string_view bytes, const ImageLimits& limits) {
    if (bytes.empty() || bytes.size() > limits.max_bytes) return nullptr;
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
    // Lives on the stack, which is enough because the loader is used and released within this
    // function.
    SizeCheck check{limits.max_pixels};
    g_signal_connect(loader, "size-prepared", G_CALLBACK(refuse_huge), &check);
    // Only a picture that decodes whole counts as one.
    gboolean written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    // Closed even after a failed write, since a loader must be closed before its last reference
    // goes. Closing also reports a picture that was cut short.
    gboolean closed = gdk_pixbuf_loader_close(loader, nullptr);
    if (!written || !closed) return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);  // owned by the loader
    if (!pixbuf || gdk_pixbuf_get_width(pixbuf) <= 0 || gdk_pixbuf_get_height(pixbuf) <= 0) return nullptr;
    // Measured again on the decoded picture, so the limit does not rest on the header's word
    // alone.
    if (std::int64_t{gdk_pixbuf_get_width(pixbuf)} * gdk_pixbuf_get_height(pixbuf) > limits.max_pixels) return nullptr;
    // The loader drops its own reference on return, so the picture needs one more to outlive it.
    return adopt(GDK_PIXBUF(g_object_ref(pixbuf)));
}

AvatarImagePtr load_image_file(const std::filesystem::path& file, const ImageLimits& limits) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    // Checks the size before anything is read into memory; decode_image checks the bytes really
    // read, which covers a file that grew in between.
    if (ec || size == 0 || size > limits.max_bytes) return nullptr;
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decode_image(bytes, limits);
}

std::optional<std::string> png_data(const AvatarImage& image) {
    gchar* buffer = nullptr;
    gsize length = 0;
    if (!gdk_pixbuf_save_to_buffer(image.pixbuf(), &buffer, &length, "png", nullptr, nullptr)) return std::nullopt;
    std::string bytes(buffer, length);
    g_free(buffer);
    return bytes;
}

AvatarImagePtr redrawn(const AvatarImage& image, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    return adopt(gdk_pixbuf_scale_simple(image.pixbuf(), width, height, GDK_INTERP_BILINEAR));
}

AvatarImagePtr bw_copy(const AvatarImagePtr& image) {
    if (!image) return image;
    auto grey = with_pixels(*image, [](guchar* p) {
        // The weights add up to 1, so white stays white; pure red gives 0.2126, which becomes a
        // grey of 54.
        const double luminance = (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
        p[0] = p[1] = p[2] = channel(luminance);
    });
    return grey ? grey : image;
}

AvatarImagePtr tinted_copy(const AvatarImagePtr& image, std::optional<RgbColor> color) {
    if (!image || !color || image->width() <= 0 || image->height() <= 0) return image;
    // Every pixel takes the colour, even fully transparent ones; the untouched alpha alone keeps
    // the shape.
    auto tinted = with_pixels(*image, [c = *color](guchar* p) {
        p[0] = channel(c.red);
        p[1] = channel(c.green);
        p[2] = channel(c.blue);
    });
    return tinted ? tinted : image;
}

bool write_file_atomically(const std::filesystem::path& file, std::string_view bytes, std::string& error) {
    g_autoptr(GError) failure = nullptr;
    // The length is passed explicitly, so zero bytes within a picture do not end it. The error
    // text is set only on failure.
    if (!g_file_set_contents(file.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), &failure)) {
        error = failure ? failure->message : "cannot write";
        return false;
    }
    return true;
}

}  // namespace vantor
