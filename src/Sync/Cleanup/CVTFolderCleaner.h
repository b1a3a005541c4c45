#pragma once
#include <functional>
#include <memory>
#include <optional>

#include "Core/Errors/CVTError.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/Cleanup/CVTCleanLabelFromMessagesOperation.h"

namespace vantor {

// Keeps the cleaner alive while one of its jobs runs; nothing is called on it.
class CVTSpecialOperationProtocol {
public:
    virtual ~CVTSpecialOperationProtocol() = default;
};

// One cleaning job on its own serial queue. The wrapped operation keeps the job alive until its completion
// has run; the cleaner does not keep it.
class CVTSpecialOperation : public CVTCleanLabelFromMessagesOperationProtocol,
                            public std::enable_shared_from_this<CVTSpecialOperation> {
public:
    using Completion = std::function<void(std::optional<CVTError>)>;

    std::shared_ptr<CVTSpecialOperationProtocol> clean_label_delegatex;
    std::shared_ptr<OperationQueue> execute_queue = OperationQueue::make("clean_label_job", 1);
    std::shared_ptr<CVTCleanLabelFromMessagesOperation> op = make_op<CVTCleanLabelFromMessagesOperation>();

    // Without a folder the completion gets missing_folder and nothing runs.
    virtual void start(std::shared_ptr<CVTFolderShadow> folder, bool delete_messages, Completion completion);
    virtual ~CVTSpecialOperation() = default;
};

// "Empty" of the message list: deletes every message of the folder on Gmail and in the store, then refreshes
// the folder when the refresh cycle runs, whether or not the clean-up succeeded.
class CVTFolderCleaner : public CVTSpecialOperationProtocol, public std::enable_shared_from_this<CVTFolderCleaner> {
public:
    std::shared_ptr<CVTFolderShadow> clean_folderx;
    // Told when a job has ended and the refresh, if any, is queued; for callers that wait.
    std::function<void(std::optional<CVTError>)> job_ended;

    virtual void clean_folder(std::shared_ptr<CVTFolderShadow> folder);
    virtual ~CVTFolderCleaner() = default;
};

}  // namespace vantor
