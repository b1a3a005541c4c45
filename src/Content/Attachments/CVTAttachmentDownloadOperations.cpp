/*
 * Runs an attachment download as two chained steps: an extract step picks the attachments inside a
 * transaction, and a multiple download then works through the list. What passes between the steps
 * are shadows, not the stored records themselves. The thread and message entries copy their
 * selection and source shadow into their extract step before the chain starts; the fetch entry has
 * nothing to copy, as its step finds the attachment by a query of its own.
 */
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

// Shadows of the attachments that pass the step's selection; one that cannot be made is logged under the
// step's name and left out.
CVTAttachmentShadows selected_shadows(const AttachmentsSelectedExtract& step,
                                      const std::vector<std::shared_ptr<CVTAttachment>>& attachments) {
    CVTAttachmentShadows shadows;
    for (const auto& attachment : attachments) {
        // The try sits inside the loop so that one bad attachment costs only itself. Only CVTError
        // is caught; any other exception leaves the function and the list is lost.
        try {
            shadows.push_back(std::make_shared<CVTAttachmentShadow>(*attachment));
        } catch (const CVTError& error) {
            log_error(step.type_name() + " " + attachment->description() + " " + error.text());
        }
    }
    return shadows;
}

// The extract step, then the downloads fed with its list; the composite answers the downloads' result.
template <class Extract>
void run_extract_and_downloads(CVTBaseOperation& entry, const std::shared_ptr<Extract>& extract) {
    auto downloads = make_op<CVTAttachmentMultipleOperation>();
    // The feed must be in place before the children run: it is what brings the extract's list into
    // attach_multiple_shadow, and without it the downloads would have nothing to work on.
    feed(extract, downloads, &CVTAttachmentMultipleOperation::attach_multiple_shadow);
    entry.run_children({extract, downloads}, CVTBaseOperation::chain_mode::op_last);
}

// A thread's or a message's download: its extract step gets the entry's selection and source shadow.
template <class Extract, class Shadow>
void run_selected_downloads(CVTBaseOperation& entry, const AttachmentSelection& selection,
                            std::shared_ptr<Shadow> Extract::*source, const std::shared_ptr<Shadow>& shadow) {
    // source is a pointer to a member, which lets this one template fill thread_shadow or
    // message_shadow, whichever the extract type has.
    auto extract = make_op<Extract>();
    // The cast limits the assignment to the AttachmentSelection part, so force and filter_type are
    // copied and the rest of the new operation is untouched. A field added to AttachmentSelection
    // travels along by itself.
    static_cast<AttachmentSelection&>(*extract) = selection;
    (*extract).*source = shadow;
    run_extract_and_downloads(entry, extract);
}
}  // namespace

void CVTAttachmentsThreadOperation::execute() {
    // The entry is passed twice, once as the operation that runs the children and once as its own
    // selection.
    run_selected_downloads(*this, *this, &CVTAttachmentsThreadExtractOperation::thread_shadow, thread_shadow);
}

CVTAttachmentShadows CVTAttachmentsThreadExtractOperation::run(os::Transaction& transaction) {
    // The record is fetched again in this step's transaction. A missing shadow and a thread no
    // longer in the store end the same way, in missing_thread.
    auto thread = thread_shadow ? transaction.fetch_existing<CVTThread>(thread_shadow->thread) : nullptr;
    if (!thread) throw CVTError(data_error::missing_thread);
    return selected_shadows(*this, CVTThreadUtility::thread_attachments(*thread, filter_type, download_filter(force)));
}

void CVTAttachmentsMessageOperation::execute() {
    run_selected_downloads(*this, *this, &CVTAttachmentsMessageExtractOperation::message_shadow, message_shadow);
}

CVTAttachmentShadows CVTAttachmentsMessageExtractOperation::run(os::Transaction& transaction) {
    // As for a thread: no shadow or no stored message fails the step, so the caller gets an error
    // rather than an empty list.
    auto message = message_shadow ? transaction.fetch_existing<CVTMessage>(message_shadow->message) : nullptr;
    if (!message) throw CVTError(data_error::missing_message);
    return selected_shadows(*this,
                            CVTMessageUtility::message_attachments(*message, filter_type, download_filter(force)));
}

void CVTAttachmentsFetchBunchOperation::execute() {
    run_extract_and_downloads(*this, make_op<CVTAttachmentsFetchExtractOperation>());
}

CVTAttachmentShadows CVTAttachmentsFetchExtractOperation::run(os::Transaction& transaction) {
    // The four conditions must all hold. False sorts k_date downwards, so the limit of one leaves
    // the newest match.
    auto request = os::fetch_of<CVTAttachment>()
                       .where(CVTAttachment::k_downloaded == 0 && CVTAttachment::k_is_local == 0 &&
                              CVTAttachment::k_is_signature == 0 && CVTAttachment::k_is_temp == 0)
                       .order_by(CVTAttachment::k_date, false)
                       .limited_to(1);
    CVTAttachmentShadows shadows;
    for (const auto& attachment : transaction.fetch_all<CVTAttachment>(request)) {
        shadows.push_back(std::make_shared<CVTAttachmentShadow>(*attachment));
    }
    // With no attachment waiting the list is empty, which is not an error.
    return shadows;
}

}  // namespace vantor
