#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/ObjectStore/Context.h"
#include "Store/Enumerations/StoredEnumerations.h"
#include "Sync/Labels/GmailLabel.h"

namespace vantor {

class CVTAccount;
class CVTFolder;

// Folders as the local records of Gmail labels: the system label ids and their folder types, creating a folder
// from a label, copying a label's counters, and the folders whose counters are refreshed by default. None of
// these fails.
class CVTFolderUtility {
public:
    CVTFolderUtility() = delete;

    // The gmailLabelId and path of the local All Mail folder; no Gmail label has it.
    static const std::string& all_mail_label_id();
    static const std::string& trash_label_id();

    // The folder type of a Gmail label id, decided by the exact id: a system type, else generic.
    static folder_type folder_type_for_label_id(const std::optional<std::string>& label_id);
    // Whether folders of the type are shown in folder lists from their creation.
    static bool visible_on_creation(folder_type type);

    // A new folder of the account for the label, in the transaction: path the label's name, name its last
    // "/"-separated level, Gmail's id, visibilities, owner, colours and counters, and the folder type.
    static std::shared_ptr<CVTFolder> create_folder(const std::shared_ptr<CVTAccount>& account, const GmailLabel& label,
                                                    os::Transaction& transaction);
    // Copies the counters the label carries; an absent counter leaves the folder's value.
    static void update_counters(CVTFolder& folder, const GmailLabel& label);
    // The account's inbox, starred, spam, draft, trash and sent folders, those it has, in that order.
    static std::vector<std::shared_ptr<CVTFolder>> counter_folders(const CVTAccount& account);
    // The last level of a label name: what follows its last "/" (empty when the name ends in "/").
    static std::string last_level(const std::string& path);
};

}  // namespace vantor
