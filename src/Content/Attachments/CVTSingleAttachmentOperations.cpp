/*
 * Downloads attachments through three levels of operations. The list operation makes one child per
 * shadow, each child runs a Gmail request followed by a store step, and the store step writes the
 * file and updates the record, its message and its thread in one transaction. Results travel back
 * up as shadows: the store step's becomes the child's, and the list operation gathers those of its
 * children.
 */
#include "CVTSingleAttachmentOperations.h"

#include <chrono>

#include "CVTAttachmentUtility.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Accounts/Google/FeedResponse.h"
#include "Core/Singletons/Log.h"
#include "Platform/Google/GmailRequests.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTSortThreadUtility.h"

namespace vantor {

void CVTAttachmentMultipleOperation::execute() {
    // No list and an empty list both finish at once with an empty result, not with an error.
    if (!attach_multiple_shadow || attach_multiple_shadow->empty()) return finish_result(CVTAttachmentShadows{});
    std::vector<Ptr> downloads;
    for (const auto& shadow : *attach_multiple_shadow) {
        auto single = make_op<CVTSingleAttachmentOperation>();
        single->attach_shadow = shadow;
        downloads.push_back(single);
    }
    run_children(downloads, ChildrenRules::independent(), chain_mode::op_map);
}

void CVTAttachmentMultipleOperation::complete_from_children(const std::vector<Ptr>& children, chain_mode mode,
                                                            std::optional<std::type_index> cls) {
    // Only a map that ended without error or cancellation is gathered here; the base class settles
    // the rest.
    if (error() || is_cancelled() || mode != chain_mode::op_map) {
        return CVTOperation::complete_from_children(children, mode, cls);
    }
    // The map of the downloads' results, kept typed.
    CVTAttachmentShadows stored;
    for (const auto& child : children) {
        // Every child is one of the downloads made above.
        auto download = std::static_pointer_cast<CVTSingleAttachmentOperation>(child);
        // A child without a result, or with a null shadow, is skipped. If the second of three has
        // none, the list holds the first and third, in that order.
        if (auto shadow = download->typed_result(); shadow && *shadow) stored.push_back(*shadow);
    }
    finish_result(std::move(stored));
}

void CVTSingleAttachmentOperation::execute() {
    if (!attach_shadow) throw CVTError(data_error::missing_attachment);
    // Data that came with the message was written with it; there is nothing to fetch.
    if (attach_shadow->attachment_id.empty() && attach_shadow->downloaded == 1) return finish_result(attach_shadow);
    auto request = make_op<CVTSingleAttachmentGmailConnOperation>();
    // Without a message the request's message id stays unset, and build_query then fails with
    // missing_messageid before anything is sent.
    if (attach_shadow->message) {
        request->account_shadow = attach_shadow->message->account;
        request->message_id = attach_shadow->message->gmail_message_id;
    }
    request->attachment_id = attach_shadow->attachment_id;
    auto store = make_op<CVTSingleAttachmentParseOperation>();
    store->attach_shadow = attach_shadow;
    // The request's result becomes the store step's part_body. This has to be connected before the
    // children run, and op_last makes the store step's shadow the result of the whole download.
    feed(request, store, &CVTSingleAttachmentParseOperation::part_body);
    run_children({request, store}, chain_mode::op_last);
}

GoogleQuery CVTSingleAttachmentGmailConnOperation::build_query() {
    if (!message_id || message_id->empty()) throw CVTError(data_error::missing_messageid);
    if (!attachment_id || attachment_id->empty()) throw CVTError(data_error::missing_attachmentid);
    return gmail::attachments_get(*message_id, *attachment_id);
}

CVTAttachmentShadowPtr CVTSingleAttachmentParseOperation::run(os::Transaction& transaction) {
    if (is_cancelled()) return nullptr;  // a cancelled download writes nothing
    if (!part_body) throw CVTError(data_error::missing_body_part);
    // The record is looked up again in this transaction, as it may have been deleted while the
    // data was being fetched.
    auto attachment = attach_shadow ? transaction.edit<CVTAttachment>(attach_shadow->attachment) : nullptr;
    if (!attachment || attachment->is_deleted()) throw CVTError(data_error::missing_attachment);
    // The file is written beside its place and renamed over it only once whole.
    if (!part_body->data || !CVTAttachmentUtility::write_attachment_data(*attachment, *part_body->data)) {
        throw CVTError(data_error::cannot_save_attachment_to_disk);
    }
    // Marked before the count below so that this attachment is included. The count is taken
    // afresh, not raised by one, so downloading the same attachment twice does not count it twice.
    attachment->set_downloaded(1);
    if (auto message = attachment->message()) {
        auto downloaded = CVTMessageUtility::message_attachments(*message, attachment_type_filter::all, 1).size();
        message->set_attachmentDownloadedCount(static_cast<std::int16_t>(downloaded));
        if (auto thread = message->thread()) {
            thread->set_last_change_date(std::chrono::system_clock::now());
            CVTSortThreadUtility::touch_trigger_date(*thread);
        }
    }
    // A new shadow is made because the one passed in still describes the record before the
    // download.
    return std::make_shared<CVTAttachmentShadow>(*attachment);
}

}  // namespace vantor
