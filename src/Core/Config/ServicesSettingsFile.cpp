#include "ServicesSettingsFile.h"

#include <glib.h>

#include <fstream>

#include "CVTConfig.h"

namespace vantor {

namespace {
std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    auto last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}
// The number (from 1) of the first line that the key-file format does not allow: neither blank, a comment, a
// "[group]" nor "key=value" under a group. Nothing when every line has a form the format knows.
std::optional<int> first_malformed_line(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    bool in_group = false;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            if (text.back() != ']' || text.size() < 3) return number;
            in_group = true;
            continue;
        }
        auto equals = text.find('=');
        if (!in_group || equals == std::string::npos || equals == 0) return number;
    }
    return std::nullopt;
}
}  // namespace

CVTError ServicesSettingsFile::error(const std::string& text) {
    return CVTError::platform(error_domain::file, 0, "services settings: " + text);
}

std::optional<std::filesystem::path> ServicesSettingsFile::default_path() {
    const auto& pref_path = CVTConfig::shared().pref_path;
    if (!pref_path) return std::nullopt;
    return std::filesystem::path(*pref_path) / file_name;
}

std::expected<ServicesSettingsFile, CVTError> ServicesSettingsFile::load(const std::filesystem::path& path) {
    ServicesSettingsFile settings;
    std::error_code exists_error;
    if (!std::filesystem::exists(path, exists_error)) return settings;

    g_autoptr(GKeyFile) file = g_key_file_new();
    g_autoptr(GError) failure = nullptr;
    if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, &failure)) {
        // The parser's own message quotes the offending line, which may hold the client secret: say where the
        // fault is, never what it says.
        bool unreadable = failure && failure->domain == G_FILE_ERROR;
        std::string where = path.filename().string();
        if (unreadable) return std::unexpected(error(where + " cannot be read"));
        if (auto line = first_malformed_line(path)) {
            return std::unexpected(error(where + " line " + std::to_string(*line) + " is not a group, a key = value or a comment"));
        }
        return std::unexpected(error(where + " cannot be parsed"));
    }
    g_auto(GStrv) groups = g_key_file_get_groups(file, nullptr);
    for (gchar** group = groups; group && *group; ++group) {
        g_auto(GStrv) keys = g_key_file_get_keys(file, *group, nullptr, nullptr);
        for (gchar** key = keys; key && *key; ++key) {
            g_autofree gchar* value = g_key_file_get_string(file, *group, *key, nullptr);
            if (value) settings.groups_[*group][*key] = trimmed(value);
        }
    }
    return settings;
}

std::optional<std::string> ServicesSettingsFile::value(const std::string& group, const std::string& key) const {
    auto g = groups_.find(group);
    if (g == groups_.end()) return std::nullopt;
    auto k = g->second.find(key);
    if (k == g->second.end()) return std::nullopt;
    return k->second;
}

void ServicesSettingsFile::read(const std::string& group, const std::string& key, std::string& field) const {
    if (auto found = value(group, key)) field = *found;
}

}  // namespace vantor
