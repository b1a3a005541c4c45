#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "GoogleRequest.h"

// The Gmail REST calls the client makes, user id "me", paths relative to the Gmail base URL. Identifiers are
// percent-encoded into their path segment, so no id can reach another resource.
namespace vantor::gmail {

using IdList = std::vector<std::string>;

struct ListOptions {
    std::optional<std::string> q;
    IdList label_ids;
    bool include_spam_trash = false;
};

// The label changes of a modify: a missing list leaves its field out of the body.
nlohmann::json modify_body(const std::optional<IdList>& add, const std::optional<IdList>& remove);

GoogleRequest get_profile();

GoogleRequest threads_list(const ListOptions& options);
GoogleRequest threads_get(const std::string& id, const std::string& format = "full",
                          const IdList& metadata_headers = {});
GoogleRequest threads_modify(const std::string& id, const std::optional<IdList>& add, const std::optional<IdList>& remove);
GoogleRequest threads_trash(const std::string& id);
GoogleRequest threads_untrash(const std::string& id);
GoogleRequest threads_delete(const std::string& id);

GoogleRequest messages_list(const ListOptions& options);
GoogleRequest messages_get(const std::string& id, const std::string& format = "full",
                           const IdList& metadata_headers = {});
GoogleRequest messages_modify(const std::string& id, const std::optional<IdList>& add, const std::optional<IdList>& remove);
GoogleRequest messages_trash(const std::string& id);
GoogleRequest messages_untrash(const std::string& id);
GoogleRequest messages_delete(const std::string& id);
GoogleRequest messages_batch_modify(const IdList& ids, const std::optional<IdList>& add, const std::optional<IdList>& remove);
GoogleRequest messages_batch_delete(const IdList& ids);
// raw: the RFC 822 message as it is; it is sent base64url-encoded.
GoogleRequest messages_send(const std::string& raw, const std::optional<std::string>& thread_id);
GoogleRequest attachments_get(const std::string& message_id, const std::string& attachment_id);

GoogleRequest labels_list();
GoogleRequest labels_get(const std::string& id);
GoogleRequest labels_create(const nlohmann::json& label);
GoogleRequest labels_update(const std::string& id, const nlohmann::json& label);
GoogleRequest labels_patch(const std::string& id, const nlohmann::json& label);
GoogleRequest labels_delete(const std::string& id);

GoogleRequest drafts_list(const std::optional<std::string>& q);
GoogleRequest drafts_get(const std::string& id, const std::string& format = "full");
GoogleRequest drafts_create(const std::string& raw, const std::optional<std::string>& thread_id);
GoogleRequest drafts_update(const std::string& id, const std::string& raw, const std::optional<std::string>& thread_id);
GoogleRequest drafts_delete(const std::string& id);
GoogleRequest drafts_send(const std::string& id);

GoogleRequest history_list(const std::string& start_history_id, const std::optional<std::string>& label_id,
                           const IdList& history_types = {});

GoogleRequest send_as_list();
GoogleRequest send_as_get(const std::string& send_as_email);
GoogleRequest send_as_patch(const std::string& send_as_email, const nlohmann::json& send_as);

}  // namespace vantor::gmail
