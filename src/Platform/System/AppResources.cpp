#include "AppResources.h"

#include <gio/gio.h>

// The generated header has no C linkage guard.
extern "C" {
#include "AppImagesResource.h"
}

namespace vantor {

namespace {
constexpr const char* image_prefix = "/org/vantor/MailVantor/images/";
}

std::span<const std::uint8_t> ResourceImage::data() const {
    if (!bytes) return {};
    gsize size = 0;
    auto* start = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes.get(), &size));
    return {start, size};
}

std::optional<ResourceImage> app_resource_image(const std::string& name) {
    // Names come from our own tables, but a name must never walk the resource tree.
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    // Asked of the bundle itself, so a static link that drops its constructor still finds the images.
    GResource* bundle = vantor_app_images_get_resource();
    std::string path = std::string(image_prefix) + name + ".png";
    GBytes* found = g_resource_lookup_data(bundle, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!found) return std::nullopt;
    return ResourceImage{name, path, std::shared_ptr<GBytes>(found, g_bytes_unref)};
}

}  // namespace vantor
