#pragma once
#include <filesystem>
#include <string>

#include "Core/Config/CVTConfig.h"

namespace vantor {

// The application's icon: a themed icon named after the application, in the hicolor theme (scalable SVG and
// PNGs of the usual sizes drawn from it at build time).
struct AppIcon {
    static constexpr const char* name = application_icon_name;
    // The folder of the hicolor theme holding it: the installed one, else this build's.
    static std::filesystem::path theme_folder();
    // Lets the display's icon theme find the icon and makes it every window's icon.
    static void install();
    // What a desktop notification shows: the largest PNG of this build when it exists, else the themed name.
    static std::string notification_icon();
};

}  // namespace vantor
