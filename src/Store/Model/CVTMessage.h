#pragma once
#include <memory>
#include <vector>

#include "CVTBase.h"

namespace vantor {

class CVTAccount;
class CVTAction;
class CVTAddress;
class CVTAttachment;
class CVTFolder;
class CVTLocalMessage;
class CVTMessageId;
class CVTSearchSuggestion;
class CVTThread;
class CVTThreadSort;

#define CVT_MESSAGE_ATTRIBUTES(X)       \
    X(attachmentCount, int16)           \
    X(attachmentDownloadedCount, int16) \
    X(attachmentExternalCount, int16)   \
    X(attachmentInternalCount, int16)   \
    X(ccOrder, string)                  \
    X(date, date)                       \
    X(flagged, int16)                   \
    X(gmailId, decimal)                 \
    X(gmailMessageId, string)           \
    X(gmailThreadId, string)            \
    X(historyId, decimal)               \
    X(html, string)                     \
    X(iconFetched, int16)               \
    X(internal_date, date)              \
    X(local_deleted_draft, int16)       \
    X(local_draft, int16)               \
    X(local_editing_draft, int16)       \
    X(messageType, int16)               \
    X(opened, int16)                    \
    X(sent, int16)                      \
    X(size, int64)                      \
    X(snippet, string)                  \
    X(spam, int16)                      \
    X(starred, int16)                   \
    X(subject, string)                  \
    X(temp, int16)                      \
    X(text, string)                     \
    X(threadId, decimal)                \
    X(toOrder, string)                  \
    X(trash, int16)                     \
    X(unread, int16)

#define CVT_MESSAGE_RELATIONSHIPS(X)                                                  \
    X(account, CVTAccount, to_one, messages, nullify)                                 \
    X(actions, CVTAction, to_many, action_messages, nullify)                          \
    X(attachments, CVTAttachment, to_many, message, cascade)                          \
    X(bcc, CVTAddress, to_many, messageBcc, nullify)                                  \
    X(cc, CVTAddress, to_many, messageCc, nullify)                                    \
    X(folders, CVTFolder, to_many, messages, nullify)                                 \
    X(from, CVTAddress, to_one, messageFrom, nullify)                                 \
    X(inReplyTo, CVTMessageId, to_many, inReplyToMessages, nullify)                   \
    X(inverse_sort_message_threads, CVTThreadSort, to_many, inverse_message, nullify) \
    X(localMessages, CVTLocalMessage, to_many, replyMessage, nullify)                 \
    X(messageId, CVTMessageId, to_one, messages, nullify)                             \
    X(references, CVTMessageId, to_many, referencesMessages, nullify)                 \
    X(replyTo, CVTAddress, to_many, messageReplyTo, nullify)                          \
    X(search_suggestion, CVTSearchSuggestion, to_one, message, cascade)               \
    X(sort_message_threads, CVTThreadSort, to_many, message, nullify)                 \
    X(thread, CVTThread, to_one, messages, nullify)                                   \
    X(to, CVTAddress, to_many, messageTo, nullify)

// A Gmail message; CVTTempMessage and CVTLocalMessage are its sub-entities. The store's to-many links keep
// no order: toOrder and ccOrder hold the zguids of the To and Cc addresses in header order (none for a
// message stored before they existed, whose addresses come in the links' order).
class CVTMessage : public CVTBase {
public:
    VANTOR_ENTITY(CVTMessage)
    CVT_MESSAGE_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_MESSAGE_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)

    // Schedules the removal of the message's folder of files for after the commit.
    void prepare_for_deletion() override;

    // The draft composed in this client that the record is; null for a message of Gmail or a temporary one.
    virtual CVTLocalMessage* as_local_draft() { return nullptr; }
    virtual const CVTLocalMessage* as_local_draft() const { return nullptr; }
};

}  // namespace vantor
