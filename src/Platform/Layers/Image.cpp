#include "Image.h"

namespace vantor::layers {

Image::Image(cairo_surface_t* surface, double scale) : surface_(surface), scale_(scale > 0 ? scale : 1.0) {}

Image::~Image() {
    if (surface_) cairo_surface_destroy(surface_);
}

std::shared_ptr<Image> Image::from_png(const std::string& path, double scale) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::make_shared<Image>(surface, scale);
}

int Image::pixel_width() const { return cairo_image_surface_get_width(surface_); }
int Image::pixel_height() const { return cairo_image_surface_get_height(surface_); }

}  // namespace vantor::layers
