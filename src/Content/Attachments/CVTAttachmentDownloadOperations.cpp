#include "CVTAttachmentDownloadOperations.h"

#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Singletons/Log.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace vantor {

namespace {
// force takes every attachment that passes the filter, else only those not yet downloaded.
int download_filter(bool force) { return force ? 0 : 2; }

// Shadows of the attachments; one that cannot be made is logged under the step's name and left out.
CVTAttachmentShadows shadows_of(const std::vector<std::shared_ptr<CVTAttachment>>& attachments, const char* step) {
    CVTAttachmentShadows shadows;
    for (const auto& attachment : attachments) {
        try {
            shadows.push_back(std::make_shared<CVTAttachmentShadow>(*attachment));
        } catch (const CVTError& error) {
            log_error(std::string(step) + " " + attachment->description() + " " + error.text());
        }
    }
    return shadows;
}

// The extract step, then the downloads fed with its list; the composite answers the downloads' result.
template <class Extract>
void run_extract_and_downloads(CVTBaseOperation& entry, const std::shared_ptr<Extract>& extract) {
    auto downloads = make_op<CVTAttachmentMultipleOperation>();
    feed(extract, downloads, &CVTAttachmentMultipleOperation::attach_multiple_shadow);
    entry.run_children({extract, downloads}, CVTBaseOperation::chain_mode::op_last);
}
}  // namespace

void CVTAttachmentsThreadOperation::execute() {
    auto extract = make_op<CVTAttachmentsThreadExtractOperation>();
    extract->thread_shadow = thread_shadow;
    extract->force = force;
    extract->filter_type = filter_type;
    run_extract_and_downloads(*this, extract);
}

CVTAttachmentShadows CVTAttachmentsThreadExtractOperation::run(os::Transaction& transaction) {
    auto thread = thread_shadow ? transaction.fetch_existing<CVTThread>(thread_shadow->thread) : nullptr;
    if (!thread) throw CVTError(data_error::missing_thread);
    return shadows_of(CVTThreadUtility::thread_attachments(*thread, filter_type, download_filter(force)),
                      "CVTAttachmentsThreadExtractOperation");
}

void CVTAttachmentsMessageOperation::execute() {
    auto extract = make_op<CVTAttachmentsMessageExtractOperation>();
    extract->message_shadow = message_shadow;
    extract->force = force;
    extract->filter_type = filter_type;
    run_extract_and_downloads(*this, extract);
}

CVTAttachmentShadows CVTAttachmentsMessageExtractOperation::run(os::Transaction& transaction) {
    auto message = message_shadow ? transaction.fetch_existing<CVTMessage>(message_shadow->message) : nullptr;
    if (!message) throw CVTError(data_error::missing_message);
    return shadows_of(CVTMessageUtility::message_attachments(*message, filter_type, download_filter(force)),
                      "CVTAttachmentsMessageExtractOperation");
}

void CVTAttachmentsFetchBunchOperation::execute() {
    run_extract_and_downloads(*this, make_op<CVTAttachmentsFetchExtractOperation>());
}

CVTAttachmentShadows CVTAttachmentsFetchExtractOperation::run(os::Transaction& transaction) {
    auto request = os::fetch_of<CVTAttachment>()
                       .where(CVTAttachment::k_downloaded == 0 && CVTAttachment::k_is_local == 0 &&
                              CVTAttachment::k_is_signature == 0 && CVTAttachment::k_is_temp == 0)
                       .order_by(CVTAttachment::k_date, false)
                       .limited_to(1);
    CVTAttachmentShadows shadows;
    for (const auto& attachment : transaction.fetch_all<CVTAttachment>(request)) {
        shadows.push_back(std::make_shared<CVTAttachmentShadow>(*attachment));
    }
    return shadows;
}

}  // namespace vantor
