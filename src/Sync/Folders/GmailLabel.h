#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantor {

// The fields of a Gmail label that folders keep. Every field is optional: Gmail leaves out what a label does
// not have, and a value of the wrong JSON type counts as absent.
struct GmailLabel {
    struct Color {
        std::optional<std::string> text_color;
        std::optional<std::string> background_color;
    };

    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> type;
    std::optional<std::string> label_list_visibility;
    std::optional<std::string> message_list_visibility;
    std::optional<Color> color;
    std::optional<std::int64_t> messages_total;
    std::optional<std::int64_t> messages_unread;
    std::optional<std::int64_t> threads_total;
    std::optional<std::int64_t> threads_unread;

    std::optional<std::string> text_color() const { return color ? color->text_color : std::nullopt; }
    std::optional<std::string> background_color() const { return color ? color->background_color : std::nullopt; }

    // A label object as users.labels.get returns it; anything that is not an object gives an empty label.
    static GmailLabel from_json(const nlohmann::json& value);
    // The labels of a users.labels.list response, in response order. An absent list is empty; a response
    // that is not an object, or whose list is not an array, throws missing_response of gmail_error.
    static std::vector<GmailLabel> list_from_response(const nlohmann::json& response);
};

}  // namespace vantor
