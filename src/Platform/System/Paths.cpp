/*
 * Works out the user's folders from the environment and creates files and folders that only their
 * owner can use. The folder functions build on home and read the variables afresh at each call.
 * Asking for most of them only computes a path, while user_temporary also creates its folder
 * through create_private_folder.
 */
#include "Paths.h"

#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace vantor::paths {

namespace fs = std::filesystem;

namespace {
fs::path from_env_or(const char* variable, const fs::path& fallback) {
    const char* value = std::getenv(variable);
    // A relative or empty value is ignored, so the result never depends on the working directory
    // through this variable.
    if (value && *value == '/') return fs::path(value);
    return fallback;
}
}  // namespace

fs::path home() {
    if (const char* value = std::getenv("HOME"); value && *value) return value;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

fs::path application_support() { return from_env_or("XDG_DATA_HOME", home() / ".local" / "share"); }
fs::path caches() { return from_env_or("XDG_CACHE_HOME", home() / ".cache"); }
fs::path state() { return from_env_or("XDG_STATE_HOME", home() / ".local" / "state"); }

fs::path user_temporary() {
    fs::path folder = caches() / app_folder_name / "tmp";
    create_private_folder(folder);
    return folder;
}

fs::path log_folder() { return state() / app_folder_name / "logs"; }

fs::path expand_tilde(const std::string& path) {
    if (path == "~") return home();
    // Both characters go: joining a path that starts with a slash would replace home instead of
    // extending it.
    if (path.starts_with("~/")) return home() / path.substr(2);
    return path;
}

bool make_private_file(const fs::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The mode given to open applies only to a file it creates, so one that already existed is
    // tightened here.
    bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

void make_files_private_in(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        // is_regular_file follows links, so links are skipped separately to leave their targets'
        // permissions alone.
        if (!it->is_regular_file(ignored) || it->is_symlink(ignored)) continue;
        fs::permissions(it->path(), fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, ignored);
    }
}

std::expected<void, std::error_code> create_private_folder(const fs::path& folder) {
    // The parents made on the way would get the umask's mode: every folder made here is the owner's alone.
    std::error_code ec;
    std::vector<fs::path> made;
    // Noted before anything is created, since afterwards new and old parents look alike. With only
    // /a present, /a/b/c records /a/b/c and then /a/b.
    for (fs::path missing = folder; !missing.empty() && !fs::exists(missing, ec); missing = missing.parent_path()) {
        made.push_back(missing);
        // The root is its own parent, so the walk must end there.
        if (missing == missing.parent_path()) break;
    }
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec);
    if (!fs::is_directory(folder, ec)) return std::unexpected(ec ? ec : std::make_error_code(std::errc::not_a_directory));
    for (const auto& path : made) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
        if (ec) return std::unexpected(ec);
    }
    // Covers a folder that already existed and so is not in the list.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return std::unexpected(ec);
    return {};
}

}  // namespace vantor::paths
