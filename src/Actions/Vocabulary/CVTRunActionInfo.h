#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVTActionType.h"
#include "Core/Errors/CVTError.h"
#include "Store/Enumerations/RecordEnumerations.h"
#include "Store/Enumerations/StoredEnumerations.h"

namespace vantor {

class CVTAddress;
class CVTAttachment;
class CVTFolder;
class CVTLocalMessageInfo;
class CVTMessage;
class CVTThread;
struct CVTComposerInfoBag;

// One user command and all its arguments, as it travels to the action manager. Records are those of the
// caller's context; the record creation fetches each again into its own transaction.
class CVTRunActionInfo {
public:
    using Completion = std::function<void(std::optional<CVTError>)>;

    explicit CVTRunActionInfo(std::shared_ptr<CVTFolder> folder) : current_folder(std::move(folder)) {}

    std::shared_ptr<CVTFolder> current_folder;
    std::optional<std::string> zguid_message;
    std::optional<std::string> gmail_message_id;
    std::optional<std::string> gmail_message_mail;
    cvt_action_type action_type = cvt_action_type::none;
    std::optional<std::vector<std::shared_ptr<CVTThread>>> threads;
    std::optional<std::vector<std::shared_ptr<CVTMessage>>> messages;
    std::optional<std::vector<std::shared_ptr<CVTAddress>>> addresses;
    std::optional<std::vector<std::shared_ptr<CVTAttachment>>> attachments;
    std::shared_ptr<CVTFolder> folder_jolly;
    std::optional<std::vector<std::shared_ptr<CVTFolder>>> folders_add;
    std::optional<std::vector<std::shared_ptr<CVTFolder>>> folders_remove;
    std::optional<std::vector<folder_type>> folders_add_type;
    std::optional<std::vector<folder_type>> folders_remove_type;
    // Called once with the run's error, or with none.
    Completion block;
    // Called once the records exist and their undo steps are registered, before they run.
    std::function<void()> local_block;
    // False for a change the program makes on its own (the read mark of an open): the user's last command
    // stays the one Undo takes back.
    bool undoable = true;
    vantor::calendar_action calendar_action = vantor::calendar_action::accept;
    std::shared_ptr<const CVTComposerInfoBag> composer_bag;
    std::shared_ptr<CVTMessage> compose_message;
    std::shared_ptr<CVTLocalMessageInfo> draft_info;
};

}  // namespace vantor
