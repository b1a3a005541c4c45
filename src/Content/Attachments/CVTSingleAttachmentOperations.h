#pragma once
// Downloading a list of attachments one after another: one users.messages.attachments.get and one store step
// per attachment.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Platform/Google/Resources/GmailMessage.h"
#include "Store/Shadows/CVTAttachmentShadow.h"

namespace vantor {

using CVTAttachmentShadowPtr = std::shared_ptr<CVTAttachmentShadow>;
using CVTAttachmentShadows = std::vector<CVTAttachmentShadowPtr>;

// One download per shadow, strictly one after another; a failed or cancelled download does not stop the
// ones after it, but the first failure's error becomes this operation's and it then finishes with no list. Result: the
// shadows of the downloaded attachments, in list order (empty when there was nothing to download).
class CVTAttachmentMultipleOperation : public CVTOperation<CVTAttachmentShadows> {
public:
    std::optional<CVTAttachmentShadows> attach_multiple_shadow;

    void execute() override;
    void complete_from_children(const std::vector<Ptr>& children, chain_mode mode,
                                std::optional<std::type_index> cls) override;
};

// The request for one attachment, then the store step that writes its file. Result: the stored shadow.
class CVTSingleAttachmentOperation : public CVTOperation<CVTAttachmentShadowPtr> {
public:
    CVTAttachmentShadowPtr attach_shadow;

    void execute() override;
};

// users.messages.attachments.get; the result is the gmail::MessagePartBody.
class CVTSingleAttachmentGmailConnOperation : public CVTQueryServiceConnGmailOperation<gmail::MessagePartBody> {
public:
    std::optional<std::string> message_id;
    std::optional<std::string> attachment_id;

    GoogleQuery build_query() override;
};

// Writes the fetched data as the attachment's file (the whole file or nothing) and marks it downloaded, with
// the message's count of downloaded attachments and the thread's change date.
class CVTSingleAttachmentParseOperation : public CVTDataOperation<CVTAttachmentShadowPtr> {
public:
    std::optional<gmail::MessagePartBody> part_body;
    CVTAttachmentShadowPtr attach_shadow;

    CVTAttachmentShadowPtr run(os::Transaction& transaction) override;
};

}  // namespace vantor
