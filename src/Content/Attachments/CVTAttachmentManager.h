#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CVTAttachmentDownloadOperations.h"
#include "Platform/Foundation/OperationQueue.h"

namespace vantor {

class CVTMessage;
class CVTThread;

// The one object through which the rest of the system starts attachment downloads. It builds the download
// operation of a message or a thread with a completion that hands on the downloaded attachments, and runs
// the compose flow's downloads on its own queue, one at a time. Previews are not its business: the preview
// window opens files that the downloads wrote.
class CVTAttachmentManager {
public:
    // Called on the thread where the download finished, never hopped to the main queue: the list of the
    // downloaded attachments (possibly empty) and no error, or no list and the error.
    using Completion = std::function<void(std::optional<CVTAttachmentShadows>, std::optional<CVTError>)>;

    static CVTAttachmentManager& instance();
    static CVTAttachmentManager& shared() { return instance(); }

    CVTAttachmentManager();
    virtual ~CVTAttachmentManager() = default;
    CVTAttachmentManager(const CVTAttachmentManager&) = delete;
    CVTAttachmentManager& operator=(const CVTAttachmentManager&) = delete;

    OperationQueue attachment_queue{"attachment", 1};
    OperationQueue attachment_show_queue{"attachment show", 1};    // receives no work
    OperationQueue attachment_thumb_queue{"attachment thumb", 1};  // receives no work

    // Builds the message's download and queues it on attachment_queue; without an operation the completion
    // is never called. Callable from any thread.
    virtual void fetch_message_attachments(const CVTMessage& message, attachment_type_filter filter, bool force,
                                           Completion completion);
    // The download operation, not queued; nothing (after an error line) when the record cannot be made into
    // a shadow.
    std::shared_ptr<CVTAttachmentsMessageOperation> fetch_message_attachments_op(const CVTMessage& message,
                                                                                  attachment_type_filter filter,
                                                                                  bool force, Completion completion);
    std::shared_ptr<CVTAttachmentsThreadOperation> fetch_thread_attachments_op(const CVTThread& thread,
                                                                                attachment_type_filter filter,
                                                                                bool force, Completion completion);
    // The completion every download gets: the error logged with the prefix, then completion(list, error).
    static void attachments_fetched(const CVTBaseOperation::Ptr& operation, const Completion& completion,
                                    const std::string& prefix);
    // Cancels the work of the three queues.
    void appMovedToBackground();
};

}  // namespace vantor
