/*
 * Runs a folder clean-up as a background job and asks for a refresh of the folder when it ends.
 * The cleaner starts a job, the job queues its operation, and the operation's completion leads
 * back to the refresh and then to job_ended.
 */
#include "CVTFolderCleaner.h"

#include "Sync/Cycle/CVTAppCycleManager.h"
#include "Platform/Foundation/MainQueue.h"
#include "Sync/Requests/CVTMultipleRefreshInfo.h"

namespace vantor {

void CVTSpecialOperation::start(std::shared_ptr<CVTFolderShadow> folder, bool delete_messages, Completion completion) {
    if (!folder) {
        if (completion) completion(CVTError(data_error::missing_folder));
        return;
    }
    op->delete_ = delete_messages;
    op->folder = folder->folder;
    // This closes a deliberate ownership cycle of job and operation, since the cleaner keeps no
    // reference to the job. The completion block below breaks it.
    op->clean_label_delegatex = shared_from_this();
    op->complete_block = [completion](const CVTBaseOperation::Ptr& finished) {
        if (completion) completion(finished->error());
        // The job kept itself alive through its operation until now; it goes once this block has returned.
        if (auto own = std::dynamic_pointer_cast<CVTCleanLabelFromMessagesOperation>(finished)) {
            main_queue::async([job = std::move(own->clean_label_delegatex)] {});
        }
    };
    execute_queue->add_operation(op);
}

void CVTFolderCleaner::clean_folder(std::shared_ptr<CVTFolderShadow> folder) {
    clean_folderx = folder;
    auto job = std::make_shared<CVTSpecialOperation>();
    job->clean_label_delegatex = shared_from_this();
    // Copied now, so replacing job_ended later does not affect a job already running.
    auto ended = job_ended;
    job->start(folder, true, [folder, ended](std::optional<CVTError> error) {
        auto& cycle = CVTAppCycleManager::shared();
        if (cycle.cycle_active.load()) {
            cycle.run_refresh(CVTMultipleRefreshInfo::init(folder, std::nullopt, nullptr, nullptr, false, false));
        }
        if (ended) ended(error);
    });
}

}  // namespace vantor
