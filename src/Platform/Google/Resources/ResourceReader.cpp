/*
 * Reads single fields out of a JSON object and checks their type on the way. The methods look a
 * key up through field(), which treats null like a missing key; a value of the wrong shape then
 * goes to fail(), which throws with the path, except in the loose readers, which answer nothing.
 * Nested readers come from object() and objects() and extend the path by a step. They all refer to
 * the same document, which must outlive them and stay unchanged.
 */
#include "ResourceReader.h"

#include <charconv>

namespace vantor::gmail {

// Sixteen hexadecimal digits fill exactly 64 bits, so the length limit rules out overflow. The
// whole text must be digits: "0x1f" stops at the x and is refused. Equality compares the text, so
// "1A" and "1a" have one value but are different ids.
std::optional<GmailId> GmailId::from_hex(std::string_view text) {
    if (text.empty() || text.size() > 16) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return GmailId{value, std::string(text)};
}

// The largest 64-bit value, 18446744073709551615, has 20 digits. A larger number of 20 digits
// passes the length test and is refused by from_chars as out of range.
std::optional<GmailId> GmailId::from_decimal(std::string_view text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return GmailId{value, std::string(text)};
}

ResourceReader::ResourceReader(const nlohmann::json& json, std::string path) : json_(json), path_(std::move(path)) {}

void ResourceReader::fail(const char* key, const char* what) const {
    // With the path "message.payload" and the key "parts" the message begins
    // "message.payload.parts: ".
    throw ResourceFailure(path_ + "." + key + ": " + what);
}

const nlohmann::json* ResourceReader::field(const char* key) const {
    auto it = json_.find(key);
    if (it == json_.end() || it->is_null()) return nullptr;
    return &*it;
}

bool ResourceReader::has(const char* key) const { return field(key) != nullptr; }

std::optional<std::string> ResourceReader::text(const char* key) const {
    auto* v = field(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(key, "expected text");
    return v->get<std::string>();
}

std::optional<bool> ResourceReader::flag(const char* key) const {
    auto* v = field(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) fail(key, "expected true or false");
    return v->get<bool>();
}

std::optional<std::int64_t> ResourceReader::loose_integer(const char* key) const {
    auto* v = field(key);
    if (!v) return std::nullopt;
    // True for signed and unsigned JSON numbers but not for fractions, so 12.0 counts as absent
    // here.
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_string()) {
        const auto& s = v->get_ref<const std::string&>();
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
        // The text must be used up to its end: "-5" reads as -5, while "12a" and the empty text
        // give nothing.
        if (!s.empty() && ec == std::errc() && end == s.data() + s.size()) return value;
    }
    return std::nullopt;
}

std::optional<std::int64_t> ResourceReader::integer(const char* key) const {
    auto value = loose_integer(key);
    // loose_integer answers nothing both for a missing field and for an unusable one; has() tells
    // them apart, so only the second fails.
    if (!value && has(key)) fail(key, "expected a whole number");
    return value;
}

std::optional<std::string> ResourceReader::loose_text(const char* key) const {
    auto* v = field(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::uint64_t> ResourceReader::unsigned_integer(const char* key) const {
    auto* v = field(key);
    if (!v) return std::nullopt;
    // The JSON parser stores whole numbers from zero up as unsigned, so a -1 gets past this test
    // and the next one and ends in fail().
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_string()) {
        if (auto id = GmailId::from_decimal(v->get_ref<const std::string&>())) return id->value;
    }
    fail(key, "expected an unsigned whole number");
}

std::optional<GmailId> ResourceReader::hex_id(const char* key) const {
    // A JSON number fails in text() already: hexadecimal ids are taken only as text.
    auto value = text(key);
    if (!value) return std::nullopt;
    auto id = GmailId::from_hex(*value);
    if (!id) fail(key, "expected a hexadecimal identifier");
    return id;
}

std::optional<GmailId> ResourceReader::decimal_id(const char* key) const {
    auto* v = field(key);
    if (!v) return std::nullopt;
    // A number has no text of its own, so it is made from the value: 1234 gives "1234", equal to
    // the id read from the text "1234".
    if (v->is_number_unsigned()) return GmailId{v->get<std::uint64_t>(), std::to_string(v->get<std::uint64_t>())};
    if (v->is_string()) {
        if (auto id = GmailId::from_decimal(v->get_ref<const std::string&>())) return id;
    }
    fail(key, "expected a decimal identifier");
}

std::optional<std::vector<std::string>> ResourceReader::texts(const char* key) const {
    auto* v = field(key);
    if (!v) return std::nullopt;
    if (!v->is_array()) fail(key, "expected a list of texts");
    std::vector<std::string> out;
    for (auto& item : *v) {
        // One entry of another type fails the whole list. An empty list is a present but empty
        // vector, unlike a missing key.
        if (!item.is_string()) fail(key, "expected a list of texts");
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<ResourceReader> ResourceReader::object(const char* key) const {
    auto* v = field(key);
    if (!v) return std::nullopt;
    if (!v->is_object()) fail(key, "expected an object");
    return ResourceReader(*v, path_ + "." + key);
}

const nlohmann::json* ResourceReader::list(const char* key) const {
    auto* v = field(key);
    if (v && !v->is_array()) fail(key, "expected a list");
    return v;
}

std::optional<std::vector<ResourceReader>> ResourceReader::objects(const char* key) const {
    auto* v = field(key);
    if (!v) return std::nullopt;
    if (!v->is_array()) fail(key, "expected a list of objects");
    std::vector<ResourceReader> out;
    for (std::size_t i = 0; i < v->size(); ++i) {
        // A null entry fails here, although a null field counts as absent.
        if (!(*v)[i].is_object()) fail(key, "expected a list of objects");
        // The index becomes part of the path, so an error inside the second part reads
        // "message.payload.parts[1]" and so on.
        out.emplace_back((*v)[i], path_ + "." + key + "[" + std::to_string(i) + "]");
    }
    return out;
}

}  // namespace vantor::gmail
