#include "CVTPreferenceData.h"

#include <glib.h>
#include <plist/plist.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>

#include "Core/Singletons/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

// Named, not anonymous: the store's own Foreign holds these.
namespace preference_plist {
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
}  // namespace preference_plist
using PlistPtr = std::unique_ptr<void, preference_plist::PlistFree>;

namespace {

// The node's value when it is one of the kinds the store holds; nothing for dictionaries, arrays, data, dates.
std::optional<PreferenceValue> value_of(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return PreferenceValue(b != 0);
    }
    case PLIST_UINT: {
        uint64_t n = 0;
        plist_get_uint_val(node, &n);
        // libplist keeps negative integers as their two's complement.
        return PreferenceValue(static_cast<long long>(n));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return PreferenceValue(d);
    }
    case PLIST_STRING: {
        // Read by its length: a file may hold a NUL inside a string, which libplist's copying getter aborts on.
        // The text ends at the first NUL, as every reader of a C string would have it.
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return PreferenceValue(text ? std::string(text, strnlen(text, length)) : std::string());
    }
    default:
        return std::nullopt;
    }
}

// Whether a key anywhere in the tree holds a NUL: libplist aborts the program when such a key is read. Its XML
// writer copies keys by their length, so the NUL shows there, inside the <key> element that holds it.
bool has_key_with_nul(plist_t root) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    std::unique_ptr<char, decltype(&plist_to_xml_free)> owned(xml, &plist_to_xml_free);
    if (!xml) return true;
    std::string_view text(xml, length);
    for (auto nul = text.find('\0'); nul != std::string_view::npos; nul = text.find('\0', nul + 1)) {
        auto tag = text.rfind('<', nul);
        if (tag != std::string_view::npos && text.substr(tag, 5) == "<key>") return true;
    }
    return false;
}

// Calls `each` with every key and value of a dictionary, in order.
template <typename Each>
void for_each_entry(plist_t dict, Each&& each) {
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    for (;;) {
        char* key = nullptr;
        plist_t node = nullptr;
        plist_dict_next_item(dict, it, &key, &node);
        if (!key) break;
        std::string name = key;
        free(key);
        each(name, node);
    }
    free(it);
}

// A copy of an entry the store does not read, kept to be written back. libplist's own copy duplicates a string
// up to its first NUL but keeps the length read from the file, and writing that copy reads past its end: strings
// are copied as the text before the NUL, at any depth.
plist_t sound_copy(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return plist_new_string(text ? std::string(text, strnlen(text, length)).c_str() : "");
    }
    case PLIST_ARRAY: {
        plist_t copy = plist_new_array();
        for (uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i)
            plist_array_append_item(copy, sound_copy(plist_array_get_item(node, i)));
        return copy;
    }
    case PLIST_DICT: {
        plist_t copy = plist_new_dict();
        for_each_entry(node, [&](const std::string& key, plist_t item) {
            plist_dict_set_item(copy, key.c_str(), sound_copy(item));
        });
        return copy;
    }
    default:
        return plist_copy(node);
    }
}

plist_t node_of(const PreferenceValue& value) {
    return std::visit(
        [](const auto& v) -> plist_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) return plist_new_bool(v ? 1 : 0);
            else if constexpr (std::is_same_v<T, long long>) return plist_new_uint(static_cast<uint64_t>(v));
            else if constexpr (std::is_same_v<T, double>) return plist_new_real(v);
            else return plist_new_string(v.c_str());
        },
        value);
}

NotificationValue notification_value(const PreferenceValue& value) {
    return std::visit(
        [](const auto& v) -> NotificationValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, long long>) return static_cast<std::int64_t>(v);
            else return v;
        },
        value);
}

// A free name beside `file` for keeping an unreadable copy: "preference.plist.unreadable-<seconds>[-n]".
std::filesystem::path aside_name(const std::filesystem::path& file) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    std::string base = file.filename().string() + ".unreadable-" + std::to_string(seconds);
    std::filesystem::path candidate = file.parent_path() / base;
    for (int n = 1; std::filesystem::exists(candidate); ++n)
        candidate = file.parent_path() / (base + "-" + std::to_string(n));
    return candidate;
}

}  // namespace

struct CVTPreferenceData::Foreign {
    std::map<std::string, PlistPtr> nodes;
};

CVTPreferenceData& CVTPreferenceData::shared() {
    return shared_object<CVTPreferenceData>();
}

CVTPreferenceData::CVTPreferenceData() : foreign_(std::make_unique<Foreign>()) {}

CVTPreferenceData::~CVTPreferenceData() {
    // The queued blocks reach this object: they run out before it goes.
    wait_for_saves();
}

const std::map<std::string, PreferenceValue>& CVTPreferenceData::defaults() {
    static const std::map<std::string, PreferenceValue> values = {
        {"pref_notification_sound", 1LL},
        {"pref_mark_as_read", 0LL},
        {"pref_open_link_in_bg", 0LL},
        {"pref_send_and_archive", 0LL},
        {"pref_always_reply_all", 0LL},
        {"pref_auto_load_remote_images", 1LL},
        {"pref_show_icons", 1LL},
        {"pref_default_sender", std::string("pref_selected_accont")},
        {"pref_global_reply", std::string("pref_selected_accont")},
    };
    return values;
}

void CVTPreferenceData::load(const std::optional<std::filesystem::path>& folder) {
    if (!folder) {
        log_warn("preference missing path");
        return;
    }
    {
        std::lock_guard lock(mutex_);
        file_ = *folder / "preference.plist";
    }
    read_file();
    apply_defaults();
}

void CVTPreferenceData::read_file() {
    std::lock_guard lock(mutex_);
    std::ifstream in(*file_, std::ios::binary);
    if (!in) return;  // a fresh installation: the defaults stand
    // Settings take kilobytes: a file far larger is no settings file and is not read into memory.
    constexpr std::uintmax_t largest = 16u << 20;
    std::error_code size_error;
    auto size = std::filesystem::file_size(*file_, size_error);
    std::string bytes;
    if (!size_error && size <= largest)
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    plist_t root = nullptr;
    if (!bytes.empty() && bytes.size() <= largest)
        plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    PlistPtr owned(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT || has_key_with_nul(root)) {
        // Never a silent reset: the bytes stay aside for the user, and the next save writes a sound file.
        auto aside = aside_name(*file_);
        std::error_code ec;
        std::filesystem::rename(*file_, aside, ec);
        if (ec) {
            log_error("preference unreadable, not kept aside: " + ec.message());
        } else {
            kept_aside_ = aside;
            log_warn("preference unreadable, kept as " + aside.filename().string());
        }
        return;
    }
    for_each_entry(root, [this](const std::string& name, plist_t node) {
        if (auto value = value_of(node)) {
            values_[name] = std::move(*value);
            foreign_->nodes.erase(name);
        } else {
            foreign_->nodes[name] = PlistPtr(sound_copy(node));
            values_.erase(name);
        }
    });
}

void CVTPreferenceData::apply_defaults() {
    static const char* const order[] = {"pref_notification_sound", "pref_mark_as_read", "pref_open_link_in_bg",
                                        "pref_send_and_archive",   "pref_always_reply_all",
                                        "pref_auto_load_remote_images", "pref_show_icons", "pref_default_sender",
                                        "pref_global_reply"};
    for (const char* key : order) set_default(key, defaults().at(key));
}

void CVTPreferenceData::set_default(const std::string& key, PreferenceValue value) {
    std::lock_guard lock(mutex_);
    if (values_.contains(key) || foreign_->nodes.contains(key)) return;
    values_.emplace(key, std::move(value));
}

std::optional<PreferenceValue> CVTPreferenceData::get_value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    return std::nullopt;
}

void CVTPreferenceData::set_value(const std::string& key, PreferenceValue value) {
    if (key.empty()) {
        log_warn("preference set void");
        return;
    }
    {
        std::lock_guard lock(mutex_);
        values_[key] = value;
        foreign_->nodes.erase(key);
    }
    notify_and_save(key, std::move(value));
}

void CVTPreferenceData::remove_value(const std::string& key) {
    std::optional<PreferenceValue> now;
    {
        std::lock_guard lock(mutex_);
        foreign_->nodes.erase(key);
        if (auto it = defaults().find(key); it != defaults().end() && file_) values_[key] = now.emplace(it->second);
        else values_.erase(key);
    }
    notify_and_save(key, std::move(now));
}

void CVTPreferenceData::notify_and_save(const std::string& key, std::optional<PreferenceValue> value) {
    queue_save_.async([this, key, value = std::move(value)] {
        std::map<std::string, NotificationValue> info;
        if (value) info.emplace(info_key, notification_value(*value));
        NotificationCenter::default_center().post(key, this, std::move(info));
        save();
    });
}

void CVTPreferenceData::save() {
    PlistPtr root(plist_new_dict());
    std::optional<std::filesystem::path> file;
    {
        std::lock_guard lock(mutex_);
        file = file_;
        for (const auto& [key, value] : values_) plist_dict_set_item(root.get(), key.c_str(), node_of(value));
        for (const auto& [key, node] : foreign_->nodes)
            plist_dict_set_item(root.get(), key.c_str(), plist_copy(node.get()));
    }
    auto failed = [this](const std::string& reason) {
        log_error("save pref " + reason);
        NotificationCenter::default_center().post(save_failed, this, {{"error", reason}});
    };
    if (!file) return failed("there is no preferences folder");
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::unique_ptr<char, decltype(&plist_to_xml_free)> owned(xml, &plist_to_xml_free);
    if (!xml) return failed("the settings could not be encoded");
    // A temporary file, synced, then renamed over the old one: a write cut short leaves the old file whole.
    g_autoptr(GError) error = nullptr;
    if (!g_file_set_contents_full(file->c_str(), xml, static_cast<gssize>(length),
                                  static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                                     G_FILE_SET_CONTENTS_DURABLE),
                                  0600, &error))
        failed(error ? error->message : "unknown error");
}

void CVTPreferenceData::post_notification(const std::string& name) {
    queue_noty_.async([this, name] { NotificationCenter::default_center().post(name, this); });
}

void CVTPreferenceData::wait_for_saves() {
    queue_save_.sync([] {});
    queue_noty_.sync([] {});
}

std::optional<std::filesystem::path> CVTPreferenceData::file() const {
    std::lock_guard lock(mutex_);
    return file_;
}

std::optional<std::filesystem::path> CVTPreferenceData::kept_aside() const {
    std::lock_guard lock(mutex_);
    return kept_aside_;
}

}  // namespace vantor
