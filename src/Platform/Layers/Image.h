#pragma once
#include <cairo.h>

#include <memory>
#include <string>

#include "Geometry.h"
#include "Platform/Foundation/CResource.h"

namespace vantor::layers {

// A slot where a renderer keeps what it derived from a model object (a texture, a render node).
struct RenderCacheSlot {
    virtual ~RenderCacheSlot() = default;
};

// Bitmap contents of a layer: an ARGB32 cairo surface and the scale its pixels were made for.
class Image {
public:
    // Takes over one reference of the surface.
    Image(cairo_surface_t* surface, double scale);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    static std::shared_ptr<Image> from_png(const std::string& path, double scale = 1.0);
    // An image drawn by the given block into a context of size points at scale.
    template <class Draw>
    static std::shared_ptr<Image> draw(Size size, double scale, Draw&& draw_block) {
        Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, int(std::ceil(size.width * scale))),
                                                   std::max(1, int(std::ceil(size.height * scale)))));
        cairo_surface_set_device_scale(surface.get(), scale, scale);
        {
            CResource<cairo_t, cairo_destroy> cr(cairo_create(surface.get()));
            draw_block(cr.get());
        }
        cairo_surface_flush(surface.get());
        return std::make_shared<Image>(surface.release(), scale);
    }

    cairo_surface_t* surface() const { return surface_.get(); }
    int pixel_width() const;
    int pixel_height() const;
    double scale() const { return scale_; }
    Size size() const { return {pixel_width() / scale_, pixel_height() / scale_}; }

    std::unique_ptr<RenderCacheSlot> render_cache;

private:
    using Surface = CResource<cairo_surface_t, cairo_surface_destroy>;
    Surface surface_;
    double scale_;
};

}  // namespace vantor::layers
