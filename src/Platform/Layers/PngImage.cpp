/*
 * Converts between PNG bytes in memory and cairo surfaces through cairo's stream callbacks:
 * decoding moves a cursor over the input, encoding grows a string.
 */
#include "PngImage.h"

#include <cairo.h>

#include <cstring>

namespace vantor {

namespace {

struct ByteReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<ByteReader*>(closure);
    // Comparing what is left avoids an overflowing sum: with 10 bytes and at 8, a request for 4
    // fails and the cursor stays put.
    if (reader->bytes.size() - reader->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data() + reader->at, length);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string png_bytes(const layers::Image& image) {
    std::string out;
    // A failed write may leave part of a picture in out, so that is dropped for an empty string.
    if (!image.surface() || cairo_surface_write_to_png_stream(image.surface(), append_bytes, &out) != CAIRO_STATUS_SUCCESS) {
        return {};
    }
    return out;
}

std::shared_ptr<layers::Image> png_image(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    ByteReader reader{bytes};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_bytes, &reader);
    // Cairo reports failure through an error surface, not null, and that surface is still
    // destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::make_shared<layers::Image>(surface, 1.0);
}

}  // namespace vantor
