/*
 * Reads Gmail labels leniently, so that a malformed field is dropped rather than failing the label
 * around it. LabelList::from_json passes the entries of the reply's array to
 * LabelFields::from_entry, which wraps LabelFields::from_json and swaps a failed parse for an
 * empty label. One bad entry therefore does not fail the list.
 */
#include "GmailLabels.h"

namespace vantor::gmail {

LabelFields LabelFields::from_entry(const nlohmann::json& json) {
    auto label = from_json(json);
    return label ? std::move(*label) : LabelFields{};
}

Parsed<LabelFields> LabelFields::from_json(const nlohmann::json& json) {
    return parse_resource<LabelFields>(json, "label", [&json](const ResourceReader& r) {
        LabelFields label;
        label.id = r.loose_text("id");
        label.name = r.loose_text("name");
        label.type = r.loose_text("type");
        label.label_list_visibility = r.loose_text("labelListVisibility");
        label.message_list_visibility = r.loose_text("messageListVisibility");
        // A color that is not an object, such as null or a string, leaves the field unset without
        // failing the label.
        if (auto color = json.find("color"); color != json.end() && color->is_object()) {
            ResourceReader colors(*color, r.path() + ".color");
            label.color = Color{colors.loose_text("textColor"), colors.loose_text("backgroundColor")};
        }
        // Counters come as JSON numbers; int64 values as decimal text are taken as well.
        label.messages_total = r.loose_integer("messagesTotal");
        label.messages_unread = r.loose_integer("messagesUnread");
        label.threads_total = r.loose_integer("threadsTotal");
        label.threads_unread = r.loose_integer("threadsUnread");
        return label;
    });
}

Parsed<LabelList> LabelList::from_json(const nlohmann::json& json) {
    return parse_resource<LabelList>(json, "labelList", [](const ResourceReader& r) {
        LabelList list;
        if (const auto* labels = r.list("labels")) {
            list.labels.reserve(labels->size());
            // Each entry yields one label, so [{"id": "A"}, 7] gives two, the second with no
            // fields.
            for (const auto& entry : *labels) list.labels.push_back(LabelFields::from_entry(entry));
        }
        return list;
    });
}

}  // namespace vantor::gmail
