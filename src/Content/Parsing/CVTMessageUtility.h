#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Google/Resources/GmailMessage.h"
#include "Platform/ObjectStore/Context.h"
#include "Store/Enumerations/StoredEnumerations.h"

namespace vantor {

class CVTAccount;
class CVTAddress;
class CVTAttachment;
class CVTFolder;
class CVTLocalMessage;
class CVTMessage;
class CVTMessageId;
class CVTThread;
struct CVTSearchInfo;

// Gmail messages to records and the upkeep of stored messages. No instances; every operation that touches
// records runs in the caller's store transaction and never opens one of its own.
struct CVTMessageUtility {
    using MessagePtr = std::shared_ptr<CVTMessage>;

    // --- Gmail message to records ---

    // Creates the message's records, or refreshes a stored one. Never throws: a failure is logged, and the
    // message's own savepoint is rolled back so no part of it stays behind. Nothing for a message without
    // payload that is not stored.
    static MessagePtr create_or_update_message(const gmail::Message& gmail, const std::shared_ptr<CVTAccount>& account,
                                               const CVTSearchInfo* search, os::Transaction& transaction);
    // Labels, flags, thread and search marks of a stored message; true only for a local draft just deleted.
    static bool refresh_existing_message(const MessagePtr& message, const gmail::Message& gmail,
                                         std::int64_t search_index, os::Transaction& transaction);
    static bool update_local_draft_from_gmail(const std::shared_ptr<CVTLocalMessage>& draft,
                                              const gmail::Message& gmail, os::Transaction& transaction);
    // False (and nothing changed) without payload.
    static bool read_headers(const MessagePtr& message, const gmail::Message& gmail, os::Transaction& transaction);
    static bool read_body_parts(const MessagePtr& message, const gmail::Message& gmail, os::Transaction& transaction);
    // The part followed, depth first and in order, by every part under it.
    static std::vector<const gmail::MessagePart*> flatten_parts(const gmail::MessagePart& part);
    static std::shared_ptr<CVTMessageId> find_or_create_message_id(const std::string& text,
                                                                   os::Transaction& transaction);
    static std::shared_ptr<CVTMessageId> find_message_id(const std::string& text, os::Transaction& transaction);
    // The Message-IDs of a References or In-Reply-To value: split at white space and commas, brackets
    // removed, empty pieces left out, each once in order.
    static std::vector<std::string> message_id_texts(const std::string& value);
    // The Message-IDs kept of one header, each a store lookup: a Gmail thread holds at most 100 messages,
    // so a longer References list names nothing a thread could use. The first (the thread's root) and the
    // last ones (the nearest ancestors) are kept, as RFC 5322 asks of writers that shorten the list.
    static constexpr std::size_t max_header_message_ids = 100;
    // Sets the label's flag on the message and answers the account's folder of the label, if any.
    static std::shared_ptr<CVTFolder> label_to_folder(const std::string& label_id, CVTMessage& message,
                                                      const CVTAccount& account);
    static bool update_folders_from_labels(const MessagePtr& message, const gmail::Message& gmail);
    static MessagePtr find_message(const CVTAccount& account, const std::string& gmail_message_id,
                                   os::Transaction& transaction);
    static void add_search_suggestion(const MessagePtr& message, const CVTSearchInfo* search,
                                      os::Transaction& transaction);
    static void touch_draft_sort_trigger(const CVTMessage& message);
    // Posts the new-mail notification after the commit for a new unread inbox message newer than the
    // inbox's last synchronisation; never on a folder's first synchronisation.
    static void notify_if_new_inbox_message(const MessagePtr& message);

    // --- Message record utilities ---

    // Hard mode unlinks the message from its folders, thread, addresses and Message-IDs, deletes the records
    // left without messages and then the message; its files go after the commit. Soft mode only marks a
    // local draft deleted and refreshes the thread.
    static void delete_message(const MessagePtr& message, bool soft, os::Transaction& transaction);
    static bool delete_local_deleted_draft(const MessagePtr& message, os::Transaction& transaction);
    static bool remove_folder_from_message(const MessagePtr& message, const std::shared_ptr<CVTFolder>& folder,
                                           os::Transaction& transaction);
    static bool update_flags_from_folders(const MessagePtr& message, bool force, os::Transaction& transaction);
    static bool has_folder_of_type(const CVTMessage& message, folder_type type);
    static std::shared_ptr<CVTFolder> folder_of_type(const CVTMessage& message, folder_type type);
    static std::vector<std::shared_ptr<CVTAttachment>> message_attachments(const CVTMessage& message,
                                                                           attachment_type_filter filter,
                                                                           int download_filter);
    static std::vector<std::shared_ptr<CVTLocalMessage>> offline_local_drafts(const std::vector<MessagePtr>& messages);
    static std::string local_draft_description(const CVTMessage& message);
    static std::vector<std::shared_ptr<CVTAddress>> message_addresses(const CVTMessage& message, bool include_from);
    static void unlink_sort_rows(CVTMessage& message);
    static bool address_has_no_messages(const CVTAddress& address);
    static bool message_id_has_no_messages(const CVTMessageId& message_id);
};

}  // namespace vantor
