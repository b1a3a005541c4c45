#pragma once
// The entry operations of attachment downloads: pick the attachments of a thread, of a message or the newest
// one not yet downloaded, then download them one after another. Each answers the list of the attachments it
// downloaded, or an error (the downloads that did succeed stay stored).
#include <memory>

#include "CVTSingleAttachmentOperations.h"
#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Shadows/CVTMessageShadow.h"
#include "Store/Shadows/CVTThreadShadow.h"

namespace vantor {

// Which attachments of a thread or a message a download takes; the entry hands it to its extract step.
struct AttachmentSelection {
    bool force = false;  // also the attachments already downloaded, their files replaced
    attachment_type_filter filter_type = attachment_type_filter::all;
};

// The extract step of a thread's or a message's download: the record's attachments that pass the selection;
// one that cannot be made into a shadow is logged and left out.
class AttachmentsSelectedExtract : public CVTDataOperation<CVTAttachmentShadows>, public AttachmentSelection {};

class CVTAttachmentsThreadOperation : public CVTOperation<CVTAttachmentShadows>, public AttachmentSelection {
public:
    std::shared_ptr<CVTThreadShadow> thread_shadow;

    void execute() override;
};

class CVTAttachmentsThreadExtractOperation : public AttachmentsSelectedExtract {
public:
    std::shared_ptr<CVTThreadShadow> thread_shadow;

    CVTAttachmentShadows run(os::Transaction& transaction) override;
};

class CVTAttachmentsMessageOperation : public CVTOperation<CVTAttachmentShadows>, public AttachmentSelection {
public:
    std::shared_ptr<CVTMessageShadow> message_shadow;

    void execute() override;
};

class CVTAttachmentsMessageExtractOperation : public AttachmentsSelectedExtract {
public:
    std::shared_ptr<CVTMessageShadow> message_shadow;

    CVTAttachmentShadows run(os::Transaction& transaction) override;
};

// The newest attachment of the whole store that is not downloaded (nor local, a signature's or temporary).
class CVTAttachmentsFetchBunchOperation : public CVTOperation<CVTAttachmentShadows> {
public:
    long long bunch = 1;  // not read: the extract takes one attachment

    void execute() override;
};

// Here an attachment that cannot be made into a shadow fails the step.
class CVTAttachmentsFetchExtractOperation : public CVTDataOperation<CVTAttachmentShadows> {
public:
    CVTAttachmentShadows run(os::Transaction& transaction) override;
};

}  // namespace vantor
