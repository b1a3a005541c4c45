/*
 * Builds the two forms in which a draft leaves its record: a full shadow with sender, thread and
 * reply message, and a light reference with ids and flags. The full one checks the sender before
 * it lets the base class load the message part.
 */
#include "CVTLocalMessageShadow.h"

#include "Core/Errors/CVTError.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessageId.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

CVTLocalMessageShadow::CVTLocalMessageShadow(const CVTLocalMessage& draft) : CVTMessageShadow(deferred_t{}) {
    auto sender = draft.sender();
    if (!sender) throw CVTError(draft_error::missing_sender);
    sender_shadow = std::make_shared<CVTAccountShadow>(*sender);
    local_message = draft.object_id();
    subject = draft.subject().value_or(_("No Subject"));
    load_message(draft);
    // Stored 0 and 2 have their own styles; 1 and unknown numbers fall to html.
    switch (draft.composerStyle()) {
        case 0: c_style = composer_style::plain; break;
        case 2: c_style = composer_style::markdown; break;
        default: c_style = composer_style::html; break;
    }
    c_type = case_of<composer_type>(draft.composerType()).value_or(composer_type::new_message);
    send_archive = draft.sendAndArchive();
    gmail_draft_id = draft.draft_gmailMessageId().value_or("");
    if (auto id = draft.messageId()) rfc_message_id = id->messageId().value_or("");
    local_editing_draft = draft.local_editing_draft();
    if (auto reply = draft.replyMessage()) reply_message_shadow = std::make_shared<CVTMessageShadow>(*reply);
}

// Needs neither sender nor thread, so it can be built for a draft the full shadow refuses.
CVTLocalMessageInfo::CVTLocalMessageInfo(const CVTLocalMessage& draft) {
    auto zguid = draft.zguid();
    if (!zguid) throw CVTError(draft_error::missing_gmail_draft);
    draft_guid = *zguid;
    gmail_draft_id = draft.draft_gmailMessageId().value_or("");
    send_archive = draft.sendAndArchive();
}

}  // namespace vantor
