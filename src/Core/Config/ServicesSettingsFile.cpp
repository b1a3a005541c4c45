#include "ServicesSettingsFile.h"

#include <glib.h>

#include <map>
#include <string_view>
#include <utility>

#include "CVTConfig.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {
// A settings file is a few dozen lines: anything far larger is not one.
constexpr gsize kMaxFileSize = 1 << 20;

std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    auto last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Where each key stands, by group and key, as the key-file reader will see them.
using KeyLines = std::map<std::pair<std::string, std::string>, int>;

// The first line (from 1) that the key-file format does not allow, with what is wrong with it: text that is
// not UTF-8, or neither blank, a comment, a "[group]" nor "key=value" under a group. Fills `lines` on the way.
std::optional<std::string> first_malformed_line(std::string_view contents, KeyLines& lines) {
    std::optional<std::string> group;
    int number = 0;
    for (std::size_t start = 0; start < contents.size();) {
        ++number;
        auto end = contents.find('\n', start);
        if (end == std::string_view::npos) end = contents.size();
        std::string line(contents.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string where = format_text("line %s", std::to_string(number));
        if (line.find('\0') != std::string::npos || !g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) {
            return format_text("%s is not UTF-8 text", where);
        }
        std::string text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            if (text.back() != ']' || text.size() < 3) return format_text("%s is not a group, a key = value or a comment", where);
            group = text.substr(1, text.size() - 2);
            continue;
        }
        auto equals = text.find('=');
        if (!group || equals == std::string::npos || equals == 0) return format_text("%s is not a group, a key = value or a comment", where);
        lines.emplace(std::make_pair(*group, trimmed(text.substr(0, equals))), number);
    }
    return std::nullopt;
}
}  // namespace

CVTError ServicesSettingsFile::error(const std::string& text) {
    return CVTError::platform(error_domain::file, 0, format_text("services settings: %s", text));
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

    // The reader's own messages quote the offending line, which may hold the client secret: errors say where
    // the fault is, never what it says.
    std::string where = path.filename().string();
    std::error_code size_error;
    auto size = std::filesystem::file_size(path, size_error);
    if (!size_error && size > kMaxFileSize) return std::unexpected(error(format_text("%s is larger than 1 MiB", where)));
    g_autofree gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr) || length > kMaxFileSize) {
        return std::unexpected(error(format_text("%s cannot be read", where)));
    }
    KeyLines lines;
    if (auto fault = first_malformed_line(std::string_view(contents, length), lines)) {
        return std::unexpected(error(where + " " + *fault));
    }

    g_autoptr(GKeyFile) file = g_key_file_new();
    if (!g_key_file_load_from_data(file, contents, length, G_KEY_FILE_NONE, nullptr)) {
        return std::unexpected(error(format_text("%s cannot be parsed", where)));
    }
    g_auto(GStrv) groups = g_key_file_get_groups(file, nullptr);
    for (gchar** group = groups; group && *group; ++group) {
        g_auto(GStrv) keys = g_key_file_get_keys(file, *group, nullptr, nullptr);
        for (gchar** key = keys; key && *key; ++key) {
            g_autoptr(GError) unreadable = nullptr;
            g_autofree gchar* value = g_key_file_get_string(file, *group, *key, &unreadable);
            if (unreadable || !value) {
                // An escape the format does not know ("\q"): the value is reported, never dropped.
                auto line = lines.find({*group, *key});
                std::string at = line == lines.end() ? "" : " " + format_text("line %s", std::to_string(line->second));
                return std::unexpected(error(format_text("%s has a value that cannot be read", where + at)));
            }
            settings.groups_[*group][*key] = trimmed(value);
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
