/*
 * Converts Gmail's mailbox resources from JSON to structs, and labels and send-as addresses back
 * into request bodies. Each from_json hands parse_resource a reader function that picks out the
 * fields and raises a failure when the identifying one is missing. Messages nested in threads,
 * history records and drafts all go through Message::read, so they follow the same rules as a
 * message read alone. Thread text takes a streaming path first and the document path only if that
 * one gives no result.
 */
#include "GmailMailbox.h"

#include "GmailThreadStream.h"

namespace vantor::gmail {

namespace {
// Copies out a value the resource cannot do without. It relies on fail not returning, since the
// value is then read unchecked.
template <class T>
T required(const std::optional<T>& value, const ResourceReader& r, const char* key) {
    if (!value) r.fail(key, "missing");
    return *value;
}

// An absent list and an empty one both give an empty vector, so callers cannot tell them apart.
std::vector<Message> messages_of(const ResourceReader& r, const char* key) {
    std::vector<Message> out;
    if (auto list = r.objects(key)) {
        for (auto& m : *list) out.push_back(Message::read(m));
    }
    return out;
}

// messagesAdded and messagesDeleted: [{"message": {...}}]
std::vector<Message> wrapped_messages(const ResourceReader& r, const char* key) {
    std::vector<Message> out;
    if (auto list = r.objects(key)) {
        // An entry without its message fails the whole record instead of being skipped. The
        // failure is raised on the entry's own reader, not on that of the record.
        for (auto& item : *list) out.push_back(Message::read(required(item.object("message"), item, "message")));
    }
    return out;
}

// Shared by Thread::from_json and the fallback of Thread::from_text, so both demand the same id
// and treat the other fields as optional.
Thread read_thread(const ResourceReader& r) {
    Thread t;
    t.id = required(r.hex_id("id"), r, "id");
    t.snippet = r.text("snippet");
    t.history_id = r.decimal_id("historyId");
    t.messages = messages_of(r, "messages");
    return t;
}

std::vector<HistoryRecord::LabelChange> label_changes(const ResourceReader& r, const char* key) {
    std::vector<HistoryRecord::LabelChange> out;
    if (auto list = r.objects(key)) {
        for (auto& item : *list) {
            // The message is mandatory, but a change without labelIds is kept with an empty list.
            out.push_back({Message::read(required(item.object("message"), item, "message")),
                           item.texts("labelIds").value_or(std::vector<std::string>{})});
        }
    }
    return out;
}
}  // namespace

Parsed<Label> Label::from_json(const nlohmann::json& json) {
    return parse_resource<Label>(json, "label", [](const ResourceReader& r) {
        Label l;
        l.id = required(r.text("id"), r, "id");
        l.name = r.text("name");
        l.type = r.text("type");
        l.message_list_visibility = r.text("messageListVisibility");
        l.label_list_visibility = r.text("labelListVisibility");
        // The nested color object is flattened into two fields here; to_json nests them again.
        if (auto color = r.object("color")) {
            l.text_color = color->text("textColor");
            l.background_color = color->text("backgroundColor");
        }
        l.messages_total = r.integer("messagesTotal");
        l.messages_unread = r.integer("messagesUnread");
        l.threads_total = r.integer("threadsTotal");
        l.threads_unread = r.integer("threadsUnread");
        return l;
    });
}

// The type and the four counters are not written, so a label read and written back loses them. A
// label with just the name "Work" gives {"name": "Work"}.
nlohmann::json Label::to_json() const {
    nlohmann::json body = nlohmann::json::object();
    if (!id.empty()) body["id"] = id;
    if (name) body["name"] = *name;
    if (label_list_visibility) body["labelListVisibility"] = *label_list_visibility;
    if (message_list_visibility) body["messageListVisibility"] = *message_list_visibility;
    // Either color alone is enough to write the object, which then holds just that one; with
    // neither, the key is left out rather than sent empty.
    if (text_color || background_color) {
        auto& color = body["color"] = nlohmann::json::object();
        if (text_color) color["textColor"] = *text_color;
        if (background_color) color["backgroundColor"] = *background_color;
    }
    return body;
}

Parsed<Thread> Thread::from_json(const nlohmann::json& json) {
    return parse_resource<Thread>(json, "thread", read_thread);
}

Parsed<Thread> Thread::from_text(std::string_view text) {
    // No result from the stream is not yet an error: the document reader then takes the same text
    // and decides both the value and the failure.
    if (auto thread = read_thread_stream(text)) return std::move(*thread);
    return parse_resource_text<Thread>(text, "thread", read_thread);
}

Parsed<HistoryRecord> HistoryRecord::from_json(const nlohmann::json& json) {
    return parse_resource<HistoryRecord>(json, "history", [](const ResourceReader& r) {
        HistoryRecord h;
        // The record's own id is decimal, unlike the hexadecimal thread id.
        h.id = required(r.decimal_id("id"), r, "id");
        h.messages = messages_of(r, "messages");
        h.messages_added = wrapped_messages(r, "messagesAdded");
        h.messages_deleted = wrapped_messages(r, "messagesDeleted");
        h.labels_added = label_changes(r, "labelsAdded");
        h.labels_removed = label_changes(r, "labelsRemoved");
        return h;
    });
}

Parsed<Draft> Draft::from_json(const nlohmann::json& json) {
    return parse_resource<Draft>(json, "draft", [](const ResourceReader& r) {
        Draft d;
        d.id = required(r.text("id"), r, "id");
        // A draft without a message still reads; a message that is present must read too.
        if (auto m = r.object("message")) d.message = Message::read(*m);
        return d;
    });
}

Parsed<SendAs> SendAs::from_json(const nlohmann::json& json) {
    return parse_resource<SendAs>(json, "sendAs", [](const ResourceReader& r) {
        SendAs s;
        s.send_as_email = required(r.text("sendAsEmail"), r, "sendAsEmail");
        s.display_name = r.text("displayName");
        s.reply_to_address = r.text("replyToAddress");
        s.signature = r.text("signature");
        s.is_primary = r.flag("isPrimary");
        s.is_default = r.flag("isDefault");
        s.treat_as_alias = r.flag("treatAsAlias");
        s.verification_status = r.text("verificationStatus");
        return s;
    });
}

nlohmann::json SendAs::to_json() const {
    nlohmann::json body = {{"sendAsEmail", send_as_email}};
    // A generic lambda, since the values are optional strings and optional flags. The test asks
    // whether the optional holds something, so a flag that is present and false is still written
    // as false.
    auto put = [&body](const char* key, const auto& value) {
        if (value) body[key] = *value;
    };
    put("displayName", display_name);
    put("replyToAddress", reply_to_address);
    put("signature", signature);
    put("isPrimary", is_primary);
    put("isDefault", is_default);
    put("treatAsAlias", treat_as_alias);
    put("verificationStatus", verification_status);
    return body;
}

}  // namespace vantor::gmail
