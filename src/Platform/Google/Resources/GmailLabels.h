#pragma once
// The labels as folders keep them: users.labels.get of one label and users.labels.list of an account.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ResourceReader.h"

namespace vantor::gmail {

// The fields of a Gmail label that folders keep. Every field is optional: Gmail leaves out what a label does
// not have, and a value of the wrong JSON type counts as absent, so one odd field never costs a folder.
struct LabelFields {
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

    // Only a label that is not an object does not read.
    static Parsed<LabelFields> from_json(const nlohmann::json& json);
    // The same for an entry of a list: anything that is not an object gives an empty label.
    static LabelFields from_entry(const nlohmann::json& json);
};

// users.labels.list: the labels in reply order. An absent list is empty; a list that is not an array does
// not read.
struct LabelList {
    std::vector<LabelFields> labels;

    static Parsed<LabelList> from_json(const nlohmann::json& json);
};

}  // namespace vantor::gmail
