#pragma once
#include "CVTColor.h"
#include "CVTFontManager.h"

namespace vantor {

// The appearance tracker the colour manager reads (the main window's dark-mode tracker).
class CVTDarkModeProvider {
public:
    virtual ~CVTDarkModeProvider() = default;
    virtual bool is_dark() const = 0;
};

// The named colours of the interface, switched between a light and a dark palette with the appearance.
// Main thread only.
class CVTColorManager {
public:
    static CVTColorManager& shared();

    bool dark_mode_ios = false;
    const CVTDarkModeProvider* dark = nullptr;
    CVTColor subject = CVTColor::white_color();
    CVTColor folder_background = CVTColor::orange_color();
    CVTColor folder_text = CVTColor::orange_color();
    CVTColor folder_detail_text = CVTColor::yellow_color();
    CVTColor folder_icons = CVTColor::green_color();
    CVTColor folder_selection = CVTColor::cyan_color();
    CVTColor action_background = CVTColor::yellow_color();
    CVTColor action_text = CVTColor::magenta_color();
    CVTColor blackwhite = CVTColor::yellow_color();
    CVTColor sfondoX = CVTColor::hsb(0.975, 0, 0.95, 1);
    CVTColor sfondo_Cella_X = CVTColor::hsb(0.975, 1, 1, 1);
    CVTColor subjectUnselected = CVTColor::hsb(0.975, 0, 0.5, 1);
    CVTColor superLightGray = CVTColor::hsb(0.975, 0, 0.8, 1);
    CVTColor subjectRead = CVTColor::white_color();
    CVTColor lightGray = CVTColor::white_color();
    CVTColor folder_button = CVTColor::hsb(0, 0, 0.8, 1);
    CVTColor accent = CVTColor::display_p3(0.9375, 0, 0.15625, 1);
    CVTColor ui_navigation_header = CVTColor::display_p3(0.9375, 0, 0.15625, 1);
    CVTColor orange = CVTColor::display_p3(0.99609375, 0.7265625, 0, 1);
    // The accent for text (the dates): darker on the light palette and lighter on the dark one, so that it keeps
    // 4.5:1 on the pane and on a selected row.
    CVTColor accent_text = CVTColor::hsb(0.975, 0.93, 0.75, 1);

    void set_light_colors();
    void set_dark_colors();
    // The palette of the tracker's current appearance (light without a tracker).
    void apply_palette();
    // Handler of "dark_mode_changed_noty".
    void dark_mode_color_changed() { apply_palette(); }
    bool using_dark_colors() const { return dark_colors_; }

private:
    bool dark_colors_ = false;
};

}  // namespace vantor
