#pragma once
#include <memory>
#include <string>

#include "Platform/Foundation/MemoryCache.h"

namespace vantor {

// A font as the views use it: the family Pango draws with and the size in points.
struct CVTFont {
    std::string family;
    double size = 13;
    bool is_system_font = false;
};

// Fonts by name and size, cached; a name no installed family has gives the system font of that size.
// Main thread only.
class CVTFontManager {
public:
    static CVTFontManager& shared();

    MemoryCache<std::string, std::shared_ptr<const CVTFont>> font_cache;

    std::shared_ptr<const CVTFont> font(const std::string& name, double size);
    static std::shared_ptr<const CVTFont> system_font(double size);
    // "13.0", "12.5": the shortest text of the size that always shows a fraction.
    static std::string size_key(double size);
    static bool family_installed(const std::string& name);
};

}  // namespace vantor
