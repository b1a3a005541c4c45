#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace vantor {

// The few per-user values kept outside the preference store ("xlog_run", "last_email", window frames ...),
// in a key file. Registered defaults answer for keys that were never written. Thread-safe.
class UserDefaults {
public:
    using Value = std::variant<bool, long long, double, std::string>;

    // The standard defaults of the process; its file is set by the launch before anything reads it.
    static UserDefaults& standard();

    explicit UserDefaults(std::filesystem::path file = {});
    void set_file(std::filesystem::path file);
    std::filesystem::path file() const;

    void register_defaults(const std::map<std::string, Value>& defaults);

    std::optional<Value> object_for_key(const std::string& key) const;
    long long integer_for_key(const std::string& key) const;  // 0 when absent
    bool bool_for_key(const std::string& key) const;          // false when absent
    double double_for_key(const std::string& key) const;      // 0 when absent
    std::optional<std::string> string_for_key(const std::string& key) const;

    void set(const std::string& key, Value value);
    void remove(const std::string& key);
    // Writes the file now; false when it cannot be written.
    bool synchronize();

private:
    void load_locked();
    mutable std::mutex mutex_;
    std::filesystem::path file_;
    bool loaded_ = false;
    std::map<std::string, Value> values_;
    std::map<std::string, Value> registered_;
};

}  // namespace vantor
