#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace vantor::paths {

// The user's folders, read from the XDG variables each time (tests move HOME between cases).
std::filesystem::path home();
std::filesystem::path application_support();  // $XDG_DATA_HOME, else ~/.local/share
std::filesystem::path caches();               // $XDG_CACHE_HOME, else ~/.cache
std::filesystem::path state();                // $XDG_STATE_HOME, else ~/.local/state
// The application's private temporary folder: under the caches folder, mode 0700, created when missing.
std::filesystem::path user_temporary();
// Where the log files go.
std::filesystem::path log_folder();

// "~" at the start expands to the home folder.
std::filesystem::path expand_tilde(const std::string& path);

// Creates the folder and its missing parents, each with mode 0700 (the folder itself even when it was there
// before); parents that were there stay as they are. The system's error when it cannot.
std::expected<void, std::error_code> create_private_folder(const std::filesystem::path& folder);
// Creates the file when missing and sets it to mode 0600; false when it cannot.
bool make_private_file(const std::filesystem::path& file);
// Takes every permission of group and others from the regular files directly inside the folder.
void make_files_private_in(const std::filesystem::path& folder);

// The name of the application's own folders under caches and state.
inline constexpr const char* app_folder_name = "mail-vantor";

}  // namespace vantor::paths
