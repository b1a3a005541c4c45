/*
 * Builds attachment downloads for messages and threads, queues those for messages and reports how
 * they ended. download_op makes the shadow, fills in the operation and sets its completion block,
 * which leads to attachments_fetched and from there to the caller's completion.
 * fetch_message_attachments puts its operation on attachment_queue, while the two functions ending
 * in _op only return theirs, and the caller has to run it. Creating the manager also clears out
 * old temporary copies.
 */
#include "CVTAttachmentManager.h"

#include "CVTAttachmentUtility.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/Log.h"
#include "Platform/System/Paths.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

namespace {
// A thread's or a message's download for the record, with the manager's completion; nothing (after an error
// line) when the record cannot be made into a shadow: one without Gmail id, account or thread.
template <class Op, class Shadow, class Record>
std::shared_ptr<Op> download_op(const Record& record, std::shared_ptr<Shadow> Op::*source, attachment_type_filter filter,
                                bool force, CVTAttachmentManager::Completion completion, const char* builder,
                                const char* prefix) {
    // The shadow is made before the operation, so a record that fails leaves nothing half built.
    // The completion is not called then; the null result is the only sign the caller gets.
    std::shared_ptr<Shadow> shadow;
    try {
        shadow = std::make_shared<Shadow>(record);
    } catch (const CVTError& error) {
        log_error(std::string(builder) + " shadow " + error.text());
        return nullptr;
    }
    auto op = make_op<Op>();
    // The selection, source and block are all set before the operation is returned, so it is
    // complete before anyone can queue it.
    op->force = force;
    op->filter_type = filter;
    (*op).*source = std::move(shadow);
    // The block is the operation's own: what finishes is that operation.
    op->complete_block = [completion = std::move(completion), prefix](const CVTBaseOperation::Ptr& finished) {
        // The static cast holds because the block is handed the very operation it was set on,
        // which is an Op. prefix is kept as a bare pointer, so it must be a string literal or
        // something else that outlives the operation.
        CVTAttachmentManager::attachments_fetched(std::static_pointer_cast<Op>(finished), completion, prefix);
    };
    return op;
}
}  // namespace

CVTAttachmentManager& CVTAttachmentManager::instance() {
    return shared_object<CVTAttachmentManager>();
}

CVTAttachmentManager::CVTAttachmentManager() {
    // Temporary copies left by an earlier run (a crash, a preview never closed) are shown by nothing now.
    int removed = CVTAttachmentUtility::remove_temp_copies(paths::user_temporary());
    // The system folder is swept only when the configuration names one. The counts add up: 3
    // copies in the first folder and 2 in the second are logged as 5.
    if (const auto& system_temp = CVTConfig::shared().app_system_temp_path) {
        removed += CVTAttachmentUtility::remove_temp_copies(*system_temp);
    }
    if (removed > 0) log_verbose("removed temporary attachment copies " + std::to_string(removed));
}

void CVTAttachmentManager::fetch_message_attachments(const CVTMessage& message, attachment_type_filter filter,
                                                     bool force, Completion completion) {
    auto op = fetch_message_attachments_op(message, filter, force, std::move(completion));
    // Null means that the shadow failed and download_op has already logged why; a null operation
    // must not reach the queue.
    if (!op) {
        log_verbose("fetch_message_attachments missing op");
        return;
    }
    attachment_queue.add_operation(op);
}

std::shared_ptr<CVTAttachmentsMessageOperation> CVTAttachmentManager::fetch_message_attachments_op(
    const CVTMessage& message, attachment_type_filter filter, bool force, Completion completion) {
    // The first name marks the error line of a failed shadow; the second, with its trailing space,
    // goes in front of the error text of a failed download.
    return download_op(message, &CVTAttachmentsMessageOperation::message_shadow, filter, force, std::move(completion),
                       "fetch_message_attachments_op", "fetch_message_attachments ");
}

std::shared_ptr<CVTAttachmentsThreadOperation> CVTAttachmentManager::fetch_thread_attachments_op(
    const CVTThread& thread, attachment_type_filter filter, bool force, Completion completion) {
    return download_op(thread, &CVTAttachmentsThreadOperation::thread_shadow, filter, force, std::move(completion),
                       "fetch_thread_attachments_op", "fetch_thread_attachments ");
}

void CVTAttachmentManager::attachments_fetched(const std::shared_ptr<CVTOperation<CVTAttachmentShadows>>& operation,
                                               const Completion& completion, const std::string& prefix) {
    // Without a completion nothing happens at all, and a failed download's error is not logged
    // here either.
    if (!completion) return;
    // No operation gives neither a result nor an error, so a completion must be ready for both to
    // be empty.
    if (!operation) return completion(std::nullopt, std::nullopt);
    auto error = operation->error();
    if (error) log_verbose(prefix + error->text());
    // The result and the error are passed on side by side; the completion has to look at the error
    // and not judge by the result alone.
    completion(operation->typed_result(), error);
}

void CVTAttachmentManager::appMovedToBackground() {
    // Each queue is cancelled by its own call, so a queue added to the manager needs its own line
    // here to stop in the background.
    attachment_queue.cancel_all_operations();
    attachment_show_queue.cancel_all_operations();
    attachment_thumb_queue.cancel_all_operations();
}

}  // namespace vantor
