#pragma once
#include <memory>
#include <optional>

#include "Actions/Vocabulary/CVTRunActionInfo.h"
#include "Drafts/Create/CVTDraftUtility.h"

namespace vantor {

class CVTComposerMacManager;
class CVTMessage;
struct SendLogsRequest;

// The entry of the composer kinds of the vocabulary: the message a command refers to becomes the open
// parameters of a composer, the attachments of that message are fetched, and the local draft is created on
// the composer manager's queue, whose completion opens the window. Main queue only.
struct CVTComposeEntry {
    static void run_compose_action(const std::shared_ptr<CVTRunActionInfo>& request);
    // The request's compose message, else the newest message of its first thread in the current folder,
    // else its first message; none for compose and compose_custom.
    static std::shared_ptr<CVTMessage> message_for_compose(const CVTRunActionInfo& request);
    static void open_composer(cvt_action_type kind, const std::shared_ptr<CVTMessage>& message,
                              const std::shared_ptr<const CVTComposerInfoBag>& bag, CVTComposerMacManager& manager);
    // The composer open parameters of the kind, with the folder selected now.
    static CVTComposerInfo composer_info(cvt_action_type kind, const std::shared_ptr<CVTMessage>& message,
                                         const CVTComposerInfoBag* bag, std::optional<os::ObjectID> selected_folder);
    // A new composer filled from the bag (files opened with the application, the log files), through the
    // action manager.
    static void compose_custom(std::shared_ptr<const CVTComposerInfoBag> bag);
    // The send-logs command's request: to the support address, with its subject and the log files attached.
    static void send_logs(const SendLogsRequest& request);
    // False, after an alert or bringing its composer to the front, for a draft being sent or already open.
    static bool can_edit_draft(const std::shared_ptr<CVTMessage>& message);
};

}  // namespace vantor
