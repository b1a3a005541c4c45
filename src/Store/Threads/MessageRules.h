#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Platform/ObjectStore/Context.h"
#include "Store/Enumerations/StoredEnumerations.h"

namespace vantor {

class CVTAttachment;
class CVTFolder;
class CVTLocalMessage;
class CVTMessage;

// The rules about single messages that the thread utilities and the ordering rely on. Message parsing and
// the message utility build on them rather than repeat them.
struct CVTMessageRules {
    // Whether one of the message's folders has the type.
    static bool has_folder_type(const CVTMessage& message, folder_type type);
    // unread, sent, starred (and flagged), spam and trash from the folder types among the message's folders,
    // writing only values that differ. True when one changed or the message has no folder. When forced, or
    // when true and the message has a thread, the thread is refreshed (folders, flags, ordering).
    static bool update_flags_from_folders(const std::shared_ptr<CVTMessage>& message, bool forced,
                                          os::Transaction& transaction);
    // The flag half of update_flags_from_folders, for callers that refresh the threads themselves.
    static bool write_flags_from_folders(CVTMessage& message);
    // The message's attachments that pass the kind filter and the download filter (0 all, 1 downloaded only,
    // 2 not downloaded only), in the order of the relation.
    static std::vector<std::shared_ptr<CVTAttachment>> message_attachments(const CVTMessage& message,
                                                                           attachment_type_filter kind, int downloaded);
    // Whether the message is a local draft never uploaded (no Gmail draft id): its Gmail message id is a
    // placeholder no listing of Gmail can hold.
    static bool is_offline_local_draft(const CVTMessage& message);
    // The drafts among the messages that were never uploaded (no Gmail draft id), in order.
    static std::vector<std::shared_ptr<CVTLocalMessage>> offline_local_drafts(
        const std::vector<std::shared_ptr<CVTMessage>>& messages);
    // One line about a message for logs: "CVT local_draft:" ..., its subject cut to 30 characters, its folder
    // names and its internal date.
    static std::string local_draft_description(const CVTMessage& message);
};

}  // namespace vantor
