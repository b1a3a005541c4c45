#pragma once
// Reading Gmail and Calendar JSON into typed resources: each field is checked once, and a field of the wrong
// shape becomes a ResourceError naming its path instead of an exception deep inside the caller.
#include <cstdint>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantor::gmail {

struct ResourceError {
    std::string message;  // "message.payload.parts[1].body.size: expected a whole number"
};

template <class T>
using Parsed = std::expected<T, ResourceError>;

// Gmail's 64-bit identifiers: sent as hexadecimal text for message and thread ids and as decimal text for
// history ids. The text is kept as it came so that it goes back out unchanged.
struct GmailId {
    std::uint64_t value = 0;
    std::string text;

    static std::optional<GmailId> from_hex(std::string_view text);
    static std::optional<GmailId> from_decimal(std::string_view text);
    bool operator==(const GmailId& other) const { return text == other.text; }
};

// Thrown inside the readers only; the public parse functions turn it into a ResourceError.
struct ResourceFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A view of one JSON object with the path that leads to it.
class ResourceReader {
public:
    ResourceReader(const nlohmann::json& json, std::string path);

    bool has(const char* key) const;
    std::optional<std::string> text(const char* key) const;
    std::optional<bool> flag(const char* key) const;
    // Whole numbers sent as JSON numbers or as decimal text.
    std::optional<std::int64_t> integer(const char* key) const;
    std::optional<std::uint64_t> unsigned_integer(const char* key) const;
    std::optional<GmailId> hex_id(const char* key) const;
    std::optional<GmailId> decimal_id(const char* key) const;
    std::optional<std::vector<std::string>> texts(const char* key) const;
    std::optional<ResourceReader> object(const char* key) const;
    std::optional<std::vector<ResourceReader>> objects(const char* key) const;
    // The list itself, for entries read one by one: nothing when absent, a failure when it is no list.
    const nlohmann::json* list(const char* key) const;
    // Fields of replies that take a value only when it has Gmail's type: anything else counts as absent.
    std::optional<std::string> loose_text(const char* key) const;
    std::optional<std::int64_t> loose_integer(const char* key) const;

    const std::string& path() const { return path_; }
    [[noreturn]] void fail(const char* key, const char* what) const;

private:
    const nlohmann::json* field(const char* key) const;  // nothing for absent or null
    const nlohmann::json& json_;
    std::string path_;
};

// Runs a reader over JSON text or a parsed document; any failure (bad JSON included) becomes the error.
template <class T, class Read>
Parsed<T> parse_resource(const nlohmann::json& json, const char* root, Read&& read) {
    try {
        if (!json.is_object()) return std::unexpected(ResourceError{std::string(root) + ": expected an object"});
        return read(ResourceReader(json, root));
    } catch (const ResourceFailure& e) {
        return std::unexpected(ResourceError{e.what()});
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(ResourceError{std::string(root) + ": " + e.what()});
    }
}

template <class T, class Read>
Parsed<T> parse_resource_text(std::string_view text, const char* root, Read&& read) {
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) return std::unexpected(ResourceError{std::string(root) + ": not valid JSON"});
    return parse_resource<T>(json, root, std::forward<Read>(read));
}

}  // namespace vantor::gmail
