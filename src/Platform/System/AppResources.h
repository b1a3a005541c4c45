#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <glib.h>

namespace vantor {

// An image of the application's own resources (compiled in as a GResource): its name, where it lives in the
// resource tree and its encoded bytes (PNG, 64 by 64 pixels for 32 points). The interface decodes it.
struct ResourceImage {
    std::string name;
    std::string resource_path;
    std::shared_ptr<GBytes> bytes;

    std::span<const std::uint8_t> data() const;
};

// The image of the resources with the name (without extension), or nothing when the resources have none.
std::optional<ResourceImage> app_resource_image(const std::string& name);

}  // namespace vantor
