/*
 * Builds the GoogleRequest for each Gmail call without sending anything. The public functions put
 * a path together from fixed words and encoded ids, and the helpers above them add the user
 * prefix, the retry flag, the query parameters and the JSON body. The idempotent flag is set on
 * each request because it decides whether a call may be repeated after a dropped connection or
 * server error. The path shapes matter beyond the server: gmail_quota::method_name reads them back
 * to price the call.
 */
#include "GmailRequests.h"

#include "Base64Url.h"
#include "UrlCoding.h"

namespace vantor::gmail {

namespace {
// Must keep the "/gmail/v1/users/" prefix that the quota code searches for, or these calls would
// count as costing nothing.
const std::string kUser = "/gmail/v1/users/me";

// Brings its own leading slash, so callers join it straight onto a collection such as "/threads".
std::string segment(const std::string& id) { return "/" + percent_encode(id); }

// The explicit flag overrides GoogleRequest's default, which would treat each POST as unsafe to
// repeat.
GoogleRequest call(std::string method, std::string path, bool idempotent) {
    GoogleRequest request(std::move(method), kUser + path);
    request.idempotent = idempotent;
    return request;
}

GoogleRequest list_call(const std::string& path, const ListOptions& options) {
    GoogleRequest request = call("GET", path, true);
    // Lets the request layer set pageToken and maxResults, so they are not added here.
    request.pageable = true;
    if (options.q && !options.q->empty()) request.params.emplace_back("q", *options.q);
    // Each label is its own parameter, as in labelIds=INBOX&labelIds=UNREAD. set_param would not
    // do, since it drops earlier entries of the same name.
    for (const auto& label : options.label_ids) request.params.emplace_back("labelIds", label);
    if (options.include_spam_trash) request.params.emplace_back("includeSpamTrash", "true");
    return request;
}

GoogleRequest get_call(const std::string& path, const std::string& format, const IdList& metadata_headers) {
    GoogleRequest request = call("GET", path, true);
    // An empty format is left out, which leaves the choice to the server.
    if (!format.empty()) request.params.emplace_back("format", format);
    for (const auto& header : metadata_headers) request.params.emplace_back("metadataHeaders", header);
    return request;
}

// An empty thread id counts as none, so the field is absent rather than blank.
nlohmann::json outgoing_message(const std::string& raw, const std::optional<std::string>& thread_id) {
    nlohmann::json message{{"raw", base64url_encode(raw)}};
    if (thread_id && !thread_id->empty()) message["threadId"] = *thread_id;
    return message;
}

// Takes the request by value so that a builder can wrap call() and return the result in one
// expression.
GoogleRequest with_body(GoogleRequest request, nlohmann::json body) {
    request.json_body = std::move(body);
    return request;
}
}  // namespace

nlohmann::json modify_body(const std::optional<IdList>& add, const std::optional<IdList>& remove) {
    // Starts as an object because a default json value is null; with both lists missing the body
    // is {} and not null. A list that is present but empty is still sent, as [].
    nlohmann::json body = nlohmann::json::object();
    if (add) body["addLabelIds"] = *add;
    if (remove) body["removeLabelIds"] = *remove;
    return body;
}

GoogleRequest get_profile() { return call("GET", "/profile", true); }

// Label changes, trash and untrash land in the same state when repeated; sending and creating do not.
GoogleRequest threads_list(const ListOptions& options) { return list_call("/threads", options); }
GoogleRequest threads_get(const std::string& id, const std::string& format, const IdList& metadata_headers) {
    return get_call("/threads" + segment(id), format, metadata_headers);
}
GoogleRequest threads_modify(const std::string& id, const std::optional<IdList>& add, const std::optional<IdList>& remove) {
    // Marked idempotent although it is a POST: adding or removing the same labels again changes
    // nothing more.
    return with_body(call("POST", "/threads" + segment(id) + "/modify", true), modify_body(add, remove));
}
GoogleRequest threads_trash(const std::string& id) { return call("POST", "/threads" + segment(id) + "/trash", true); }
GoogleRequest threads_untrash(const std::string& id) { return call("POST", "/threads" + segment(id) + "/untrash", true); }
// Repeating a delete leaves the thread just as gone, so it may be sent again.
GoogleRequest threads_delete(const std::string& id) { return call("DELETE", "/threads" + segment(id), true); }

GoogleRequest messages_list(const ListOptions& options) { return list_call("/messages", options); }
GoogleRequest messages_get(const std::string& id, const std::string& format, const IdList& metadata_headers) {
    return get_call("/messages" + segment(id), format, metadata_headers);
}
GoogleRequest messages_modify(const std::string& id, const std::optional<IdList>& add, const std::optional<IdList>& remove) {
    return with_body(call("POST", "/messages" + segment(id) + "/modify", true), modify_body(add, remove));
}
GoogleRequest messages_trash(const std::string& id) { return call("POST", "/messages" + segment(id) + "/trash", true); }
GoogleRequest messages_untrash(const std::string& id) { return call("POST", "/messages" + segment(id) + "/untrash", true); }
GoogleRequest messages_delete(const std::string& id) { return call("DELETE", "/messages" + segment(id), true); }
GoogleRequest messages_batch_modify(const IdList& ids, const std::optional<IdList>& add, const std::optional<IdList>& remove) {
    nlohmann::json body = modify_body(add, remove);
    // The ids join the label fields in one object, so modify_body must return an object even when
    // it has no fields.
    body["ids"] = ids;
    return with_body(call("POST", "/messages/batchModify", true), std::move(body));
}
GoogleRequest messages_batch_delete(const IdList& ids) {
    // The double braces make an object with the key "ids", not an array; the json library reads a
    // list of string-led pairs as an object.
    return with_body(call("POST", "/messages/batchDelete", true), nlohmann::json{{"ids", ids}});
}
GoogleRequest messages_send(const std::string& raw, const std::optional<std::string>& thread_id) {
    // Not idempotent, since a repeat after a lost reply could deliver the mail twice.
    return with_body(call("POST", "/messages/send", false), outgoing_message(raw, thread_id));
}
GoogleRequest attachments_get(const std::string& message_id, const std::string& attachment_id) {
    // Both ids are encoded separately, so each stays within its own segment.
    return call("GET", "/messages" + segment(message_id) + "/attachments" + segment(attachment_id), true);
}

GoogleRequest labels_list() { return call("GET", "/labels", true); }
GoogleRequest labels_get(const std::string& id) { return call("GET", "/labels" + segment(id), true); }
// A repeat could create a second label, hence false; update and patch below name an existing label
// and may be repeated.
GoogleRequest labels_create(const nlohmann::json& label) { return with_body(call("POST", "/labels", false), label); }
GoogleRequest labels_update(const std::string& id, const nlohmann::json& label) {
    return with_body(call("PUT", "/labels" + segment(id), true), label);
}
GoogleRequest labels_patch(const std::string& id, const nlohmann::json& label) {
    return with_body(call("PATCH", "/labels" + segment(id), true), label);
}
GoogleRequest labels_delete(const std::string& id) { return call("DELETE", "/labels" + segment(id), true); }

// Takes just a search text and leaves pageable at false, unlike the thread and message lists.
GoogleRequest drafts_list(const std::optional<std::string>& q) {
    GoogleRequest request = call("GET", "/drafts", true);
    if (q && !q->empty()) request.params.emplace_back("q", *q);
    return request;
}
GoogleRequest drafts_get(const std::string& id, const std::string& format) {
    return get_call("/drafts" + segment(id), format, {});
}
GoogleRequest drafts_create(const std::string& raw, const std::optional<std::string>& thread_id) {
    // The message is nested under "message" here, while messages_send has the same object as its
    // whole body.
    return with_body(call("POST", "/drafts", false), nlohmann::json{{"message", outgoing_message(raw, thread_id)}});
}
GoogleRequest drafts_update(const std::string& id, const std::string& raw, const std::optional<std::string>& thread_id) {
    // The id appears twice: encoded in the path and as it is in the body. Writing the same content
    // again gives the same draft, so the PUT may be repeated.
    return with_body(call("PUT", "/drafts" + segment(id), true),
                     nlohmann::json{{"id", id}, {"message", outgoing_message(raw, thread_id)}});
}
GoogleRequest drafts_delete(const std::string& id) { return call("DELETE", "/drafts" + segment(id), true); }
GoogleRequest drafts_send(const std::string& id) {
    // The draft is named in the body, so its id needs no percent-encoding. Like messages_send, it
    // must not be repeated blindly.
    return with_body(call("POST", "/drafts/send", false), nlohmann::json{{"id", id}});
}

GoogleRequest history_list(const std::string& start_history_id, const std::optional<std::string>& label_id,
                           const IdList& history_types) {
    GoogleRequest request = call("GET", "/history", true);
    request.pageable = true;
    // Sent even when empty, unlike the optional label filter below.
    request.params.emplace_back("startHistoryId", start_history_id);
    if (label_id && !label_id->empty()) request.params.emplace_back("labelId", *label_id);
    for (const auto& type : history_types) request.params.emplace_back("historyTypes", type);
    return request;
}

GoogleRequest send_as_list() { return call("GET", "/settings/sendAs", true); }
GoogleRequest send_as_get(const std::string& send_as_email) {
    // The address is a path segment like any id and goes through the same encoding.
    return call("GET", "/settings/sendAs" + segment(send_as_email), true);
}
GoogleRequest send_as_patch(const std::string& send_as_email, const nlohmann::json& send_as) {
    return with_body(call("PATCH", "/settings/sendAs" + segment(send_as_email), true), send_as);
}

}  // namespace vantor::gmail
