#include "ProgramFiles.h"

#include <gio/gio.h>

#include <array>
#include <fstream>
#include <string_view>
#include <vector>

#include "Platform/Foundation/AsciiCase.h"

namespace vantor {

bool opens_as_program(const std::filesystem::path& file) {
    static constexpr std::array<std::string_view, 44> extensions{
        "exe", "com", "bat", "cmd", "msi", "msp", "scr", "pif", "cpl", "vbs", "vbe", "js", "jse", "wsf", "wsh",
        "ps1", "psm1", "hta", "jar", "sh", "bash", "zsh", "csh", "ksh", "run", "bin", "appimage", "desktop", "py",
        "pl", "rb", "php", "so", "deb", "rpm", "apk", "reg", "lnk", "command", "flatpak", "flatpakref", "snap",
        "elf", "out"};
    auto extension = ascii_lower(file.extension().string());
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    for (auto risky : extensions)
        if (extension == risky) return true;

    // The type from the name and the first bytes, as the desktop reads it before it picks an application.
    std::vector<char> head(4096);
    std::ifstream in(file, std::ios::binary);
    in.read(head.data(), std::streamsize(head.size()));
    auto length = in ? head.size() : std::size_t(in.gcount());
    // A launcher or a script says so in its first line, whatever the type database makes of it.
    std::string_view start(head.data(), length);
    if (start.starts_with("[Desktop Entry]") || start.starts_with("#!")) return true;
    gboolean uncertain = FALSE;
    g_autofree gchar* type = g_content_type_guess(file.filename().c_str(), reinterpret_cast<const guchar*>(head.data()),
                                                  length, &uncertain);
    if (!type) return false;
    static constexpr std::array<const char*, 20> programs{
        "application/x-executable", "application/x-pie-executable", "application/x-sharedlib",
        "application/x-desktop", "application/x-shellscript", "application/x-ms-dos-executable",
        "application/x-msdownload", "application/x-msi", "application/x-ms-shortcut", "application/java-archive",
        "application/x-java-archive", "text/x-python", "text/x-python3", "application/x-perl", "text/x-perl",
        "application/x-ruby", "application/x-php", "application/x-appimage", "application/vnd.debian.binary-package",
        "application/x-rpm"};
    for (const char* program : programs)
        if (g_content_type_is_a(type, program)) return true;
    // Anything else the desktop would run, text aside (every text type counts as one a script could be).
    return g_content_type_can_be_executable(type) && !g_content_type_is_a(type, "text/plain");
}

}  // namespace vantor
