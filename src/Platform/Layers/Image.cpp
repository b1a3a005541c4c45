/*
 * Owns a cairo surface together with the scale that relates its pixels to points, and can load one
 * from a PNG file.
 */
#include "Image.h"

namespace vantor::layers {

// A scale of zero or less becomes 1, since size() divides by it.
Image::Image(cairo_surface_t* surface, double scale) : surface_(surface), scale_(scale > 0 ? scale : 1.0) {}

Image::~Image() = default;

std::shared_ptr<Image> Image::from_png(const std::string& path, double scale) {
    Surface surface(cairo_image_surface_create_from_png(path.c_str()));
    // Cairo reports a missing or unreadable file through the surface's status, not by a null
    // pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return std::make_shared<Image>(surface.release(), scale);
}

int Image::pixel_width() const { return cairo_image_surface_get_width(surface_.get()); }
int Image::pixel_height() const { return cairo_image_surface_get_height(surface_.get()); }

}  // namespace vantor::layers
