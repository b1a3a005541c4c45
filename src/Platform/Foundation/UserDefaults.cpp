/*
 * Keeps a small set of typed values in memory and mirrors them to a GLib key file. The file is
 * read lazily: a lookup, a change or a write first goes through load_locked, and from then on the
 * map in memory answers until set_file points elsewhere. Changes reach the disk only in
 * synchronize. Lookups try the written values first and the registered defaults second, and the
 * typed getters convert what object_for_key returns. One mutex guards the path, the loaded flag
 * and both maps.
 */
#include "UserDefaults.h"

#include <glib.h>

#include <system_error>
#include "SharedObjects.h"

namespace vantor {

namespace {
constexpr const char* kGroup = "defaults";

// Each value is stored with a one-letter type tag so it reads back as the type it was written as.
std::string encode(const UserDefaults::Value& value) {
    struct {
        std::string operator()(bool b) const { return b ? "b:1" : "b:0"; }
        std::string operator()(long long i) const { return "i:" + std::to_string(i); }
        // g_ascii_dtostr writes a decimal point in any locale, so the file reads back the same
        // after the user changes language; 0.5 is kept as "d:0.5".
        std::string operator()(double d) const {
            char buf[G_ASCII_DTOSTR_BUF_SIZE];
            return std::string("d:") + g_ascii_dtostr(buf, sizeof buf, d);
        }
        std::string operator()(const std::string& s) const { return "s:" + s; }
    } visitor;
    return std::visit(visitor, value);
}

std::optional<UserDefaults::Value> decode(const std::string& text) {
    // Text without a tag is refused, while "s:" is a valid empty string.
    if (text.size() < 2 || text[1] != ':') return std::nullopt;
    std::string rest = text.substr(2);
    switch (text[0]) {
        case 'b': return UserDefaults::Value(rest == "1");
        case 'i': return UserDefaults::Value(static_cast<long long>(g_ascii_strtoll(rest.c_str(), nullptr, 10)));
        case 'd': return UserDefaults::Value(g_ascii_strtod(rest.c_str(), nullptr));
        case 's': return UserDefaults::Value(rest);
        default: return std::nullopt;
    }
}
}  // namespace

UserDefaults& UserDefaults::standard() {
    return shared_object<UserDefaults>();
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

// Nothing is read here; the next access loads the new file. Changes not yet synchronized to the
// old file are dropped, and registered defaults stay.
void UserDefaults::set_file(std::filesystem::path file) {
    std::lock_guard lock(mutex_);
    file_ = std::move(file);
    loaded_ = false;
    values_.clear();
}

std::filesystem::path UserDefaults::file() const {
    std::lock_guard lock(mutex_);
    return file_;
}

// The caller must hold mutex_. The flag is set before reading, so a missing or unreadable file
// counts as empty and is not tried again until set_file.
void UserDefaults::load_locked() {
    if (loaded_) return;
    loaded_ = true;
    if (file_.empty()) return;
    g_autoptr(GKeyFile) keys = g_key_file_new();
    if (!g_key_file_load_from_file(keys, file_.c_str(), G_KEY_FILE_NONE, nullptr)) return;
    gsize count = 0;
    g_auto(GStrv) names = g_key_file_get_keys(keys, kGroup, &count, nullptr);
    for (gsize i = 0; names && i < count; ++i) {
        g_autofree gchar* text = g_key_file_get_string(keys, kGroup, names[i], nullptr);
        if (text) {
            // An entry that decode refuses is left out, so a registered default can answer for its
            // key.
            if (auto value = decode(text)) values_[names[i]] = *value;
        }
    }
}

void UserDefaults::register_defaults(const std::map<std::string, Value>& defaults) {
    std::lock_guard lock(mutex_);
    // A later registration replaces an earlier one for the same key. These values are kept apart
    // from values_, so synchronize does not write them.
    for (auto& [key, value] : defaults) registered_[key] = value;
}

std::optional<UserDefaults::Value> UserDefaults::object_for_key(const std::string& key) const {
    std::lock_guard lock(mutex_);
    // The first lookup may have to fill values_, which a const method cannot do without the cast;
    // the lock is already held.
    const_cast<UserDefaults*>(this)->load_locked();
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return std::nullopt;
}

long long UserDefaults::integer_for_key(const std::string& key) const {
    auto value = object_for_key(key);
    if (!value) return 0;
    // Other types are converted: true gives 1, 2.9 gives 2, the string "42" gives 42 and a string
    // without a leading number gives 0.
    if (auto* i = std::get_if<long long>(&*value)) return *i;
    if (auto* b = std::get_if<bool>(&*value)) return *b ? 1 : 0;
    if (auto* d = std::get_if<double>(&*value)) return static_cast<long long>(*d);
    if (auto* s = std::get_if<std::string>(&*value)) return g_ascii_strtoll(s->c_str(), nullptr, 10);
    return 0;
}

bool UserDefaults::bool_for_key(const std::string& key) const { return integer_for_key(key) != 0; }

double UserDefaults::double_for_key(const std::string& key) const {
    auto value = object_for_key(key);
    if (!value) return 0;
    if (auto* d = std::get_if<double>(&*value)) return *d;
    return static_cast<double>(integer_for_key(key));
}

std::optional<std::string> UserDefaults::string_for_key(const std::string& key) const {
    auto value = object_for_key(key);
    if (!value) return std::nullopt;
    // Numbers and booleans are not turned into text; they give nothing.
    if (auto* s = std::get_if<std::string>(&*value)) return *s;
    return std::nullopt;
}

void UserDefaults::set(const std::string& key, Value value) {
    std::lock_guard lock(mutex_);
    // Loading must come before the change, or a later load would put the file's old value over the
    // new one.
    load_locked();
    values_[key] = std::move(value);
}

void UserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Loaded first, or the erased key would come back with a later load. A registered default for
    // the key answers again afterwards.
    load_locked();
    values_.erase(key);
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    // The key file below starts empty and replaces the old one whole, so entries on disk that
    // nobody has touched must be in values_ first.
    load_locked();
    if (file_.empty()) return false;
    g_autoptr(GKeyFile) keys = g_key_file_new();
    for (auto& [key, value] : values_) g_key_file_set_string(keys, kGroup, key.c_str(), encode(value).c_str());
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    // Written to a temporary file and renamed, so a crash never leaves half a file; the owner's alone.
    gsize length = 0;
    g_autofree gchar* data = g_key_file_to_data(keys, &length, nullptr);
    bool ok = !ec && data &&
              g_file_set_contents_full(file_.c_str(), data, static_cast<gssize>(length),
                                       G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
    return ok;
}

}  // namespace vantor
