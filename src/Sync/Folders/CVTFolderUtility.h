#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Accounts/Palette/CVTGmailPalette.h"
#include "Platform/ObjectStore/Context.h"
#include "Platform/System/AppResources.h"
#include "Store/Enumerations/StoredEnumerations.h"
#include "Platform/Google/Resources/GmailLabels.h"

namespace vantor {

class CVTAccount;
class CVTFolder;

// Folders as the local records of Gmail labels: the system label ids and their folder types, the names, icons
// and colours folders are shown with, creating a folder from a label, copying a label's counters, emptying a
// folder locally, and the folders whose counters are refreshed by default. None of these fails.
class CVTFolderUtility {
public:
    CVTFolderUtility() = delete;

    // The gmailLabelId and path of the local All Mail folder; no Gmail label has it.
    static const std::string& all_mail_label_id();
    static const std::string& trash_label_id();
    // Whether the id may be sent to Gmail as a label id: every id but the local All Mail folder's.
    static bool is_gmail_label_id(const std::string& label_id) { return label_id != all_mail_label_id(); }

    // The folder type of a Gmail label id, decided by the exact id: a system type, else generic.
    static folder_type folder_type_for_label_id(const std::optional<std::string>& label_id);
    // Whether the folder is a label of the user's own, which the user may rename, recolour and delete: a generic
    // folder that Gmail does not type "system" (CHAT and any system label Gmail adds later are generic here).
    static bool is_user_label(const CVTFolder& folder);
    // Whether folders of the type are shown in folder lists from their creation.
    static bool visible_on_creation(folder_type type);

    // The name a folder is shown with: a user label's full path, else the localised name of its type;
    // "Unknown" without folder or for a type that has no name.
    static std::string folder_name(const CVTFolder* folder);
    // The icon name of a folder type ("folder" for user labels and types without an icon of their own).
    static std::string folder_icon_name(std::int16_t raw_type);
    // The folder's icon from the application's images; nothing when the image is missing.
    static std::optional<ResourceImage> folder_icon(const CVTFolder& folder);
    // The palette entry of the folder's background colour, else of its text colour; nothing without folder,
    // colour or matching entry.
    static CVTGmailPalette::Entry label_color(const CVTFolder* folder);
    // The colour the label is shown in: its palette colour, else Gmail's background colour as it came;
    // nothing for a label without a colour.
    static std::optional<RgbaColor> shown_color(const CVTFolder* folder);
    // The colour the folder's icon is tinted with: its shown colour, else light grey.
    static RgbaColor folder_color(const CVTFolder* folder);

    // A new folder of the account for the label, in the transaction: path the label's name, name its last
    // "/"-separated level, Gmail's id, visibilities, owner, colours and counters, and the folder type.
    static std::shared_ptr<CVTFolder> create_folder(const std::shared_ptr<CVTAccount>& account, const gmail::LabelFields& label,
                                                    os::Transaction& transaction);
    // Copies the counters the label carries; an absent counter leaves the folder's value.
    static void update_counters(CVTFolder& folder, const gmail::LabelFields& label);
    // Empties the folder locally before it is listed again from scratch: its history id is reset and it leaves
    // every message it holds and every message of its threads, with their flags and threads recomputed. Local
    // drafts lose it as drafts leave the Draft folder. No record is deleted.
    static void clear_folder(const std::shared_ptr<CVTFolder>& folder, os::Transaction& transaction);
    // The account's inbox, starred, spam, draft, trash and sent folders, those it has, in that order.
    static std::vector<std::shared_ptr<CVTFolder>> counter_folders(const CVTAccount& account);
    // The last level of a label name: what follows its last "/" (empty when the name ends in "/").
    static std::string last_level(const std::string& path);
    // The text shown for an interface string, in the user's language.
    static std::string localized(const std::string& text);
};

}  // namespace vantor
