/*
 * Turns a folder's icon into a one-colour picture of the asked size, or null when the icon cannot
 * be had.
 */
#include "SidebarImages.h"

#include <cairo.h>

#include "Store/Model/CVTFolder.h"
#include "Sync/Folders/CVTFolderUtility.h"

namespace vantor {

std::shared_ptr<layers::Image> tinted_folder_icon(const CVTFolder& folder, layers::Color color, double size) {
    auto resource = CVTFolderUtility::folder_icon(folder);
    auto picture = resource ? png_image(resource->data()) : nullptr;
    if (!picture) return nullptr;
    cairo_surface_t* source = picture->surface();
    const double width = cairo_image_surface_get_width(source), height = cairo_image_surface_get_height(source);
    if (width <= 0 || height <= 0) return nullptr;
    return layers::Image::draw({size, size}, 2, [&](cairo_t* cr) {
        // Each axis has its own factor: a 40 by 20 source at size 20 is scaled by 0.5 and 1.
        cairo_scale(cr, size / width, size / height);
        cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
        // Only the source's alpha counts; its own colours are dropped.
        cairo_mask_surface(cr, source, 0, 0);
    });
}

}  // namespace vantor
