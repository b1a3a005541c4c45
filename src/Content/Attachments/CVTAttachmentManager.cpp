#include "CVTAttachmentManager.h"

#include "CVTAttachmentUtility.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/Log.h"
#include "Platform/System/Paths.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"

namespace vantor {

namespace {
// The shadow of the record, or nothing after an error line: a record without Gmail id, account or thread.
template <class Shadow, class Record>
std::shared_ptr<Shadow> shadow_or_log(const Record& record, const char* log_text) {
    try {
        return std::make_shared<Shadow>(record);
    } catch (const CVTError& error) {
        log_error(std::string(log_text) + error.text());
        return nullptr;
    }
}

template <class Op>
void complete_with(Op& op, CVTAttachmentManager::Completion completion, const char* prefix) {
    op.complete_block = [completion = std::move(completion), prefix](const CVTBaseOperation::Ptr& finished) {
        CVTAttachmentManager::attachments_fetched(finished, completion, prefix);
    };
}
}  // namespace

CVTAttachmentManager& CVTAttachmentManager::instance() {
    static CVTAttachmentManager manager;
    return manager;
}

CVTAttachmentManager::CVTAttachmentManager() {
    // Temporary copies left by an earlier run (a crash, a preview never closed) are shown by nothing now.
    int removed = CVTAttachmentUtility::remove_temp_copies(paths::user_temporary());
    if (const auto& system_temp = CVTConfig::shared().app_system_temp_path) {
        removed += CVTAttachmentUtility::remove_temp_copies(*system_temp);
    }
    if (removed > 0) log_verbose("removed temporary attachment copies " + std::to_string(removed));
}

void CVTAttachmentManager::fetch_message_attachments(const CVTMessage& message, attachment_type_filter filter,
                                                     bool force, Completion completion) {
    auto op = fetch_message_attachments_op(message, filter, force, std::move(completion));
    if (!op) {
        log_verbose("fetch_message_attachments missing op");
        return;
    }
    attachment_queue.add_operation(op);
}

std::shared_ptr<CVTAttachmentsMessageOperation> CVTAttachmentManager::fetch_message_attachments_op(
    const CVTMessage& message, attachment_type_filter filter, bool force, Completion completion) {
    auto shadow = shadow_or_log<CVTMessageShadow>(message, "fetch_message_attachments_op shadow ");
    if (!shadow) return nullptr;
    auto op = make_op<CVTAttachmentsMessageOperation>();
    op->force = force;
    op->filter_type = filter;
    op->message_shadow = std::move(shadow);
    complete_with(*op, std::move(completion), "fetch_message_attachments ");
    return op;
}

std::shared_ptr<CVTAttachmentsThreadOperation> CVTAttachmentManager::fetch_thread_attachments_op(
    const CVTThread& thread, attachment_type_filter filter, bool force, Completion completion) {
    auto shadow = shadow_or_log<CVTThreadShadow>(thread, "fetch_thread_attachments_op shadow ");
    if (!shadow) return nullptr;
    auto op = make_op<CVTAttachmentsThreadOperation>();
    op->force = force;
    op->filter_type = filter;
    op->thread_shadow = std::move(shadow);
    complete_with(*op, std::move(completion), "fetch_thread_attachments ");
    return op;
}

void CVTAttachmentManager::attachments_fetched(const CVTBaseOperation::Ptr& operation, const Completion& completion,
                                               const std::string& prefix) {
    if (!completion) return;
    if (!operation) return completion(std::nullopt, std::nullopt);
    auto error = operation->error();
    if (error) log_verbose(prefix + error->text());
    completion(operation->result_as<CVTAttachmentShadows>(), error);
}

void CVTAttachmentManager::appMovedToBackground() {
    attachment_queue.cancel_all_operations();
    attachment_show_queue.cancel_all_operations();
    attachment_thumb_queue.cancel_all_operations();
}

}  // namespace vantor
