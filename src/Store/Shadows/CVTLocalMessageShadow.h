#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "CVTMessageShadow.h"
#include "Store/Enumerations/RecordEnumerations.h"

namespace vantor {

class CVTLocalMessage;

// A snapshot of a draft. Throws draft_error missing_sender first, then the message part's errors, then the
// reply message's.
class CVTLocalMessageShadow : public CVTMessageShadow {
public:
    explicit CVTLocalMessageShadow(const CVTLocalMessage& draft);

    os::ObjectID local_message;
    std::shared_ptr<CVTAccountShadow> sender_shadow;
    std::string subject;  // "No Subject" when the draft has none
    std::shared_ptr<CVTMessageShadow> reply_message_shadow;
    composer_type c_type = composer_type::new_message;
    composer_style c_style = composer_style::html;
    std::int16_t send_archive = 0;
    std::string gmail_draft_id;
    std::string rfc_message_id;
    std::int16_t local_editing_draft = 0;
    std::int16_t include_attachments = 1;
    std::int16_t delete_local = 0;
    std::int16_t save_online = 1;
};

// A reference to a draft with the flags of the operation on it; it holds no record. Throws draft_error
// missing_gmail_draft when the draft has no zguid.
class CVTLocalMessageInfo {
public:
    explicit CVTLocalMessageInfo(const CVTLocalMessage& draft);

    std::string draft_guid;
    std::string gmail_draft_id;
    std::int16_t include_attachments = 1;
    std::int16_t delete_local = 0;
    std::int16_t send_archive = 0;
    std::int16_t end_editing = 0;
};

}  // namespace vantor
