/*
 * Turns parsed JSON from the Gmail labels API into GmailLabel values. list_from_response checks
 * the outer object and hands each entry to from_json, which reads the fields through text_of and
 * count_of. Only the outer object and its list can raise an error; a bad field is left absent and
 * the rest of its label is kept.
 */
#include "GmailLabel.h"

#include <charconv>

#include "Core/Errors/CVTError.h"

namespace vantor {

namespace {
using json = nlohmann::json;

std::optional<std::string> text_of(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Counters come as JSON numbers; int64 values as decimal strings are taken as well.
std::optional<std::int64_t> count_of(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole string must be the number: "42" gives 42, while "42x", an empty string or a
        // value beyond int64 counts as absent.
        if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
    }
    return std::nullopt;
}
}  // namespace

GmailLabel GmailLabel::from_json(const json& value) {
    GmailLabel label;
    if (!value.is_object()) return label;
    label.id = text_of(value, "id");
    label.name = text_of(value, "name");
    label.type = text_of(value, "type");
    label.label_list_visibility = text_of(value, "labelListVisibility");
    label.message_list_visibility = text_of(value, "messageListVisibility");
    if (auto color = value.find("color"); color != value.end() && color->is_object()) {
        // A colour object without either key still sets color, with both parts empty, so a set
        // color does not prove that there is a colour value.
        label.color = Color{text_of(*color, "textColor"), text_of(*color, "backgroundColor")};
    }
    label.messages_total = count_of(value, "messagesTotal");
    label.messages_unread = count_of(value, "messagesUnread");
    label.threads_total = count_of(value, "threadsTotal");
    label.threads_unread = count_of(value, "threadsUnread");
    return label;
}

std::vector<GmailLabel> GmailLabel::list_from_response(const json& response) {
    if (!response.is_object()) throw CVTError(gmail_error::missing_response);
    auto list = response.find("labels");
    if (list == response.end() || list->is_null()) return {};
    if (!list->is_array()) throw CVTError(gmail_error::missing_response);
    std::vector<GmailLabel> labels;
    labels.reserve(list->size());
    // An entry that is not an object still adds an empty label, so the result has one element per
    // entry and an id may be missing.
    for (const auto& entry : *list) labels.push_back(from_json(entry));
    return labels;
}

}  // namespace vantor
