#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace vantor {

using PreferenceValue = std::variant<bool, long long, double, std::string>;

// The preference store: the values of "preference.plist" in the preferences folder over the defaults.
// Only loading and reading are here so far; the panes that change values come with the preferences window.
class CVTPreferenceData {
public:
    static CVTPreferenceData& shared();

    // With a folder, remembers the file and applies the defaults; without one, warns and stays empty.
    void load(const std::optional<std::filesystem::path>& folder);
    std::optional<PreferenceValue> get_value(const std::string& key) const;
    // Changes one value in memory (nothing writes the file yet).
    void set_value(const std::string& key, PreferenceValue value);
    // Drops the key's value: its default, when it has one, stands again.
    void remove_value(const std::string& key);
    std::optional<std::filesystem::path> file() const;

    static const std::map<std::string, PreferenceValue>& defaults();

private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> file_;
    std::map<std::string, PreferenceValue> values_;
};

}  // namespace vantor
