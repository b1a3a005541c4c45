#include "CVTColorManager.h"

namespace vantor {

CVTColorManager& CVTColorManager::shared() {
    static auto* manager = new CVTColorManager();
    return *manager;
}

void CVTColorManager::set_light_colors() { dark_colors_ = false; }
void CVTColorManager::set_dark_colors() { dark_colors_ = true; }

void CVTColorManager::dark_mode_color_changed() {
    if (dark && dark->is_dark()) {
        set_dark_colors();
    } else {
        set_light_colors();
    }
}

CVTFontManager& CVTFontManager::shared() {
    static auto* manager = new CVTFontManager();
    return *manager;
}

}  // namespace vantor
