#include "ProgramFolders.h"

#include <optional>
#include <system_error>

#ifndef VANTOR_RESOURCES_DIR
#define VANTOR_RESOURCES_DIR ""
#endif
#ifndef VANTOR_ICONS_DIR
#define VANTOR_ICONS_DIR ""
#endif
#ifndef VANTOR_LOCALE_DIR
#define VANTOR_LOCALE_DIR ""
#endif
// The data folder as seen from the folder of the installed program ("../share" for a usual layout).
#ifndef VANTOR_INSTALL_DATA_FROM_BIN
#define VANTOR_INSTALL_DATA_FROM_BIN "../share"
#endif

namespace vantor::paths {

namespace fs = std::filesystem;

namespace {

// The installed data folder beside the running program, when the program runs from an installation: the
// installed resources are there with the page templates in them.
std::optional<fs::path> installed_data() {
    static const std::optional<fs::path> data = [] () -> std::optional<fs::path> {
        std::error_code ec;
        auto program = fs::read_symlink("/proc/self/exe", ec);
        if (ec) return std::nullopt;
        auto data = (program.parent_path() / VANTOR_INSTALL_DATA_FROM_BIN).lexically_normal();
        if (!fs::is_regular_file(data / "mail-vantor" / "reader" / "reader.js", ec)) return std::nullopt;
        return data;
    }();
    return data;
}

}  // namespace

fs::path program_resources() {
    if (auto data = installed_data()) return *data / "mail-vantor";
    return VANTOR_RESOURCES_DIR;
}

fs::path program_icons() {
    if (auto data = installed_data()) return *data / "icons";
    return VANTOR_ICONS_DIR;
}

fs::path program_locale() {
    if (auto data = installed_data()) return *data / "locale";
    return VANTOR_LOCALE_DIR;
}

}  // namespace vantor::paths
