#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "Platform/Foundation/DispatchQueue.h"

namespace vantor {

using PreferenceValue = std::variant<bool, long long, double, std::string>;

// The user's settings: "preference.plist" in the preferences folder, an XML property list whose root is a
// dictionary, over the defaults. Readers call `get_value` whenever they need a setting and keep no copy.
// Every `set_value` posts a notification named after the key, from the save queue and not the main thread
// (observers that touch the interface hop to the main queue), then rewrites the whole file atomically.
class CVTPreferenceData {
public:
    // The user-info key of a change notification: the value of that very set.
    static constexpr const char* info_key = "pref_info";
    // Posted through `post_notification` when the accounts or their order change.
    static constexpr const char* accounts_changed = "pref_ordigno";
    static constexpr const char* show_icons_key = "pref_show_icons";
    // Posted from the save queue when the file could not be written; its user info holds "error", the reason.
    static constexpr const char* save_failed = "pref_save_failed_noty";

    static CVTPreferenceData& shared();

    CVTPreferenceData();
    virtual ~CVTPreferenceData();
    CVTPreferenceData(const CVTPreferenceData&) = delete;
    CVTPreferenceData& operator=(const CVTPreferenceData&) = delete;

    // With a folder: reads its "preference.plist" (a file that does not read is kept aside under a new name
    // and the defaults stand), then applies the defaults. Without one: warns and stays empty.
    void load(const std::optional<std::filesystem::path>& folder);
    std::optional<PreferenceValue> get_value(const std::string& key) const;
    // Stores the value at once; the notification and the write follow on the save queue, in call order.
    void set_value(const std::string& key, PreferenceValue value);
    // Stores the value only when the key has none; no notification, no write.
    void set_default(const std::string& key, PreferenceValue value);
    // Drops the key's value (its default, when it has one, stands again), then notifies and writes as a set.
    void remove_value(const std::string& key);
    // Posts the name with the store as sender and no user info, from a queue of its own.
    void post_notification(const std::string& name);
    // Returns once every notification and write queued so far has run.
    void wait_for_saves();
    std::optional<std::filesystem::path> file() const;
    // Where the last unreadable file was kept, when `load` met one.
    std::optional<std::filesystem::path> kept_aside() const;

    static const std::map<std::string, PreferenceValue>& defaults();

protected:
    virtual void read_file();
    virtual void apply_defaults();
    virtual void save();

private:
    struct Foreign;  // entries of kinds the store does not hold as values, written back unchanged
    void notify_and_save(const std::string& key, std::optional<PreferenceValue> value);

    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> file_;
    std::optional<std::filesystem::path> kept_aside_;
    std::map<std::string, PreferenceValue> values_;
    std::unique_ptr<Foreign> foreign_;
    DispatchQueue queue_save_{"preference_save"};
    DispatchQueue queue_noty_{"noty"};
};

}  // namespace vantor
