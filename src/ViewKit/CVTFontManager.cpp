/*
 * Turns a font name and size into a shared, immutable font description, falling back to the system
 * font when the family is not installed. Lookups go through the cache first, and only a miss
 * checks the installed families.
 */
#include "CVTFontManager.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <set>

#include "Core/Utilities/StringHelpers.h"
#include "Platform/Layers/TextLayer.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

CVTFontManager& CVTFontManager::shared() {
    return shared_object<CVTFontManager>();
}

std::string CVTFontManager::size_key(double size) { return shortest_decimal(size); }

bool CVTFontManager::family_installed(const std::string& name) {
    // Listed once, on the first call, so a family installed while the program runs is not found
    // until it restarts.
    static const std::set<std::string> families = [] {
        std::set<std::string> names;
        // Only the array is freed here; the families in it belong to the font map.
        g_autofree PangoFontFamily** list = nullptr;
        int count = 0;
        pango_font_map_list_families(pango_cairo_font_map_get_default(), &list, &count);
        for (int i = 0; i < count; ++i) {
            std::string family = pango_font_family_get_name(list[i]);
            std::transform(family.begin(), family.end(), family.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            names.insert(family);
        }
        return names;
    }();
    // Both sides are lowercased, so "arial" matches an installed "Arial".
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return families.count(lower) > 0;
}

std::shared_ptr<const CVTFont> CVTFontManager::system_font(double size) {
    return std::make_shared<const CVTFont>(CVTFont{layers::TextLayer::system_font_family(), size, true});
}

std::shared_ptr<const CVTFont> CVTFontManager::font(const std::string& name, double size) {
    std::string key = name + "_" + size_key(size);
    if (auto cached = font_cache.object_for_key(key)) return *cached;
    auto font = family_installed(name) ? std::make_shared<const CVTFont>(CVTFont{name, size, false}) : system_font(size);
    // The fallback is cached under the requested name too, so a missing family is not looked up
    // again for that size.
    font_cache.set_object(key, font);
    return font;
}

}  // namespace vantor
