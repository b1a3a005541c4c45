#pragma once
#include <filesystem>

namespace vantor::paths {

// The application's own files read at run time (page templates, scripts, style sheets, pictures). An
// installed program (<prefix>/bin/mail-vantor) reads the copy installed beside it (<prefix>/share/mail-vantor);
// a program run from its build tree reads the source tree's Resources.
std::filesystem::path program_resources();
// The icon theme folder holding the application's icon (hicolor inside it): <prefix>/share/icons when
// installed, else the icons this build drew.
std::filesystem::path program_icons();
// The folder of the interface's compiled translations (<language>/LC_MESSAGES/mail-vantor.mo): <prefix>/share/locale
// when installed, else those this build compiled.
std::filesystem::path program_locale();

}  // namespace vantor::paths
