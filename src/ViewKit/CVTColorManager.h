#pragma once
#include <atomic>

namespace vantor {

class CVTDarkModeProvider {
public:
    virtual ~CVTDarkModeProvider() = default;
    virtual bool is_dark() const = 0;
};

// The palette of the layer-based views, light or dark, following the appearance.
class CVTColorManager {
public:
    static CVTColorManager& shared();

    const CVTDarkModeProvider* dark = nullptr;  // the appearance tracker
    void set_light_colors();
    void set_dark_colors();
    // Handler of "dark_mode_changed_noty".
    void dark_mode_color_changed();
    bool using_dark_colors() const { return dark_colors_; }

private:
    std::atomic<bool> dark_colors_{false};
};

// Fonts of the views, cached.
class CVTFontManager {
public:
    static CVTFontManager& shared();
    struct FontCache {
        int count_limit = 0;
    } font_cache;
};

}  // namespace vantor
