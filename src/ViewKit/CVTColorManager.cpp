#include "CVTColorManager.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

CVTColorManager& CVTColorManager::shared() {
    return shared_object<CVTColorManager>();
}

// Fields a palette does not name keep their value: subjectRead stays light in the dark palette and
// folder_button stays dark in the light one, as the interface has always shown them.
void CVTColorManager::set_light_colors() {
    subject = CVTColor::hsb(0.5, 0, 0.25, 1);
    subjectRead = CVTColor::hsb(0.5, 0, 0.47, 1);
    // Secondary text (senders, snippets, folder names) at 4.5:1 or more on the pane and on a selected row.
    subjectUnselected = CVTColor::hsb(0.975, 0, 0.38, 1);
    accent_text = CVTColor::hsb(0.975, 0.93, 0.75, 1);
    lightGray = CVTColor::hsb(0.5, 0, 0.6, 1);
    accent = CVTColor::hsb(0.975, 0.93, 0.95, 1);
    blackwhite = CVTColor::hsb(0.975, 0, 1, 1);
    action_background = CVTColor::hsb(0.975, 0.93, 0.9, 1);
    action_text = CVTColor::hsb(0.975, 0, 0.5, 1);
    folder_background = CVTColor::hsb(0, 0, 0.92, 1);
    folder_text = CVTColor::hsb(0, 0, 0.6, 1);
    folder_detail_text = CVTColor::hsb(0, 0, 0.4, 1);
    folder_selection = CVTColor::hsb(0, 0, 1, 0.5);
    ui_navigation_header = CVTColor::hsb(0.975, 0, 0.95, 1);
    folder_icons = accent;
    sfondoX = CVTColor::hsb(0.975, 0, 0.95, 1);
    sfondo_Cella_X = CVTColor::hsb(0.975, 0, 1, 1);
    dark_colors_ = false;
}

void CVTColorManager::set_dark_colors() {
    subject = CVTColor::hsb(0.975, 0, 0.7, 1);
    subjectUnselected = CVTColor::hsb(0.975, 0, 0.65, 1);
    accent_text = CVTColor::hsb(0.975, 0.45, 1, 1);
    lightGray = CVTColor::hsb(0.41944444444444445, 0, 0.4, 1);
    accent = CVTColor::hsb(0.975, 0.93, 0.95, 1);
    blackwhite = CVTColor::hsb(0.975, 0, 0, 1);
    action_background = CVTColor::hsb(0.975, 0, 0.1, 1);
    action_text = CVTColor::hsb(0.975, 0, 0.5, 1);
    folder_background = CVTColor::hsb(0, 0, 0.1, 1);
    folder_text = CVTColor::hsb(0, 0, 0.6, 1);
    folder_detail_text = CVTColor::hsb(0, 0, 0.6, 1);
    folder_selection = CVTColor::hsb(0, 0, 0.2, 1);
    folder_button = CVTColor::hsb(0, 0, 0.6, 1);
    ui_navigation_header = CVTColor::hsb(0, 0, 0, 1);
    folder_icons = accent;
    sfondoX = CVTColor::hsb(0, 0, 0, 1);
    sfondo_Cella_X = CVTColor::hsb(0, 0, 0.15, 1);
    dark_colors_ = true;
}

void CVTColorManager::apply_palette() {
    if (dark && dark->is_dark()) {
        set_dark_colors();
    } else {
        set_light_colors();
    }
}

}  // namespace vantor
