/*
 * Maps Gmail labels to local folders: type, name, icon, colour, counters and creation. One table
 * ties each named type to its label id, and both the lookup by label id and the lookup by type
 * search it. New folders take their type from that table and their counters through the same
 * update used for existing ones. Clearing a folder works on the store instead, taking the folder
 * off its messages and then refreshing the threads concerned.
 */
#include "CVTFolderUtility.h"

#include <array>
#include <set>
#include <utility>

#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "Store/Threads/MessageRules.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {
// One row per folder type with a name of its own: the Gmail label id that makes a folder of the type (none
// for the local All Mail folder), the display name (a localisation key) and the icon image name.
struct TypeRow {
    folder_type type;
    // Null has to be tested before comparing, since a std::string cannot be compared with a null
    // pointer.
    const char* label_id;
    const char* display_name;
    const char* icon;
};

// The size has to grow with the rows: a missing row would leave a zeroed entry with a null display
// name. N_ only marks the names for translation, and localized translates them when they are
// shown.
constexpr std::array<TypeRow, 14> type_rows{{
    {folder_type::inbox, "INBOX", N_("Inbox"), "f_inbox"},
    {folder_type::starred, "STARRED", N_("Starred"), "f_starred"},
    {folder_type::sent, "SENT", N_("Sent"), "f_sent"},
    {folder_type::draft, "DRAFT", N_("Draft"), "f_drafts"},
    {folder_type::spam, "SPAM", N_("Spam"), "f_spam"},
    {folder_type::trash, "TRASH", N_("Trash"), "f_trash"},
    {folder_type::unread, "UNREAD", N_("Unread"), "f_unread"},
    {folder_type::important, "IMPORTANT", N_("Important"), "f_important"},
    {folder_type::all_mail, nullptr, N_("All Mail"), "f_allmail"},
    {folder_type::personal, "CATEGORY_PERSONAL", N_("Personal"), "f_personal"},
    {folder_type::updates, "CATEGORY_UPDATES", N_("Updates"), "f_updates"},
    {folder_type::social, "CATEGORY_SOCIAL", N_("Social"), "f_social"},
    {folder_type::promotions, "CATEGORY_PROMOTIONS", N_("Promotions"), "f_promotions"},
    {folder_type::forums, "CATEGORY_FORUMS", N_("Forums"), "f_forum"},
}};

// The pointer leads into the constant table and stays valid for the whole run. Null means a type
// without a row, such as generic.
const TypeRow* row_of_type(std::int16_t raw_type) {
    for (const auto& row : type_rows) {
        if (raw_value(row.type) == raw_type) return &row;
    }
    return nullptr;
}

// This order is also the order of the list that counter_folders returns.
constexpr std::array<folder_type, 6> default_counter_types{folder_type::inbox, folder_type::starred, folder_type::spam,
                                                          folder_type::draft, folder_type::trash,  folder_type::sent};
}  // namespace

// The namespace is spelled out because the bare name would find this method again and recurse
// without end.
std::string CVTFolderUtility::localized(const std::string& text) { return vantor::localized(text); }

const std::string& CVTFolderUtility::all_mail_label_id() {
    // Also the All Mail folder's name before translation.
    static const std::string id = N_("ALL MAIL");
    return id;
}

const std::string& CVTFolderUtility::trash_label_id() {
    static const std::string id = "TRASH";
    return id;
}

// The match is exact, case included: "INBOX" gives inbox, while "Label_7" gives generic. The local
// id "ALL MAIL" gives generic too, because the All Mail row has no label id.
folder_type CVTFolderUtility::folder_type_for_label_id(const std::optional<std::string>& label_id) {
    if (!label_id) return folder_type::generic;
    for (const auto& row : type_rows) {
        if (row.label_id && *label_id == row.label_id) return row.type;
    }
    return folder_type::generic;
}

std::string CVTFolderUtility::folder_name(const CVTFolder* folder) {
    if (!folder) return localized("Unknown");
    if (folder->folderType_case() == folder_type::generic) {
        // A user label shows its whole path, levels and all, as the user typed it.
        if (auto path = folder->path()) return *path;
        return localized("Unknown");
    }
    // Generic folders have returned by now, so "Unknown" here means a stored type that the table
    // does not list.
    auto row = row_of_type(folder->folderType());
    return localized(row ? row->display_name : "Unknown");
}

std::string CVTFolderUtility::folder_icon_name(std::int16_t raw_type) {
    auto row = row_of_type(raw_type);
    return row ? row->icon : "folder";
}

std::optional<ResourceImage> CVTFolderUtility::folder_icon(const CVTFolder& folder) {
    return app_resource_image(folder_icon_name(folder.folderType()));
}

CVTGmailPalette::Entry CVTFolderUtility::label_color(const CVTFolder* folder) {
    if (!folder) return nullptr;
    auto& palette = CVTGmailPalette::shared();
    // Gmail shows a label in its background colour; a colour chosen here once stood in the text colour.
    if (auto entry = palette.entry_for(folder->folder_bg_color())) return entry;
    if (!folder->folder_color()) return nullptr;
    return palette.entry_for(folder->folder_color());
}

// A background colour outside the palette is still shown, fully opaque, from its hex string. A
// text colour outside the palette is not used.
std::optional<RgbaColor> CVTFolderUtility::shown_color(const CVTFolder* folder) {
    if (auto entry = label_color(folder)) return entry->color();
    if (!folder || !folder->folder_bg_color()) return std::nullopt;
    return color_from_hex_string(*folder->folder_bg_color(), 1.0);
}

RgbaColor CVTFolderUtility::folder_color(const CVTFolder* folder) {
    return shown_color(folder).value_or(light_gray_color);
}

// A folder without a stored owner also counts as a user label, since an empty optional differs
// from "system".
bool CVTFolderUtility::is_user_label(const CVTFolder& folder) {
    return folder.folderType_case() == folder_type::generic && folder.gmailOwner() != std::optional<std::string>("system");
}

bool CVTFolderUtility::visible_on_creation(folder_type type) {
    switch (type) {
        case folder_type::inbox:
        case folder_type::starred:
        case folder_type::sent:
        case folder_type::draft:
        case folder_type::spam:
        case folder_type::trash:
            return true;
        default:
            return false;
    }
}

// "Work/Clients/North" gives "North", and a path without a slash is returned whole.
std::string CVTFolderUtility::last_level(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::shared_ptr<CVTFolder> CVTFolderUtility::create_folder(const std::shared_ptr<CVTAccount>& account,
                                                           const gmail::LabelFields& label, os::Transaction& transaction) {
    auto folder = transaction.create<CVTFolder>();
    folder->set_account(account);
    folder->set_path(label.name);
    // Path and name both come from the label's name: the path keeps every level, the name only the
    // last. A label without a name leaves both unset.
    folder->set_name(label.name ? std::optional<std::string>(last_level(*label.name)) : std::nullopt);
    folder->set_gmailLabelId(label.id);
    folder->set_gmailLabelListVisibility(label.label_list_visibility);
    folder->set_gmailMessageListVisibility(label.message_list_visibility);
    folder->set_gmailOwner(label.type);
    folder->set_folder_color(label.text_color());
    folder->set_folder_bg_color(label.background_color());
    update_counters(*folder, label);
    auto type = folder_type_for_label_id(label.id);
    folder->set_folderType(type);
    // Visibility is written only for the types that start visible; the others keep the value a new
    // record has.
    if (visible_on_creation(type)) folder->set_folder_visible(1);
    return folder;
}

// Each counter is optional, and one the label lacks keeps its stored value. A count of 0 is
// present and is written, so a folder with 12 unread does drop to 0 when Gmail says so.
void CVTFolderUtility::update_counters(CVTFolder& folder, const gmail::LabelFields& label) {
    if (label.messages_total) folder.set_gmailMessagesTotal(*label.messages_total);
    if (label.messages_unread) folder.set_gmailMessagesUnread(*label.messages_unread);
    if (label.threads_total) folder.set_gmailThreadsTotal(*label.threads_total);
    if (label.threads_unread) folder.set_gmailThreadsUnread(*label.threads_unread);
}

void CVTFolderUtility::clear_folder(const std::shared_ptr<CVTFolder>& folder, os::Transaction& transaction) {
    folder->set_gmailHistoryId(0);
    // Both lists are taken before the first removal, because removing the folder from messages can
    // change what the folder holds.
    auto threads = folder->threads();
    auto messages = folder->messages();
    std::vector<std::shared_ptr<CVTThread>> touched;
    std::set<const CVTThread*> seen;
    auto take_from = [&](const std::shared_ptr<CVTMessage>& message) {
        // Gmail has never seen a draft that was not uploaded: what it lists cannot speak for it.
        if (CVTMessageRules::is_offline_local_draft(*message)) return;
        CVTMessageUtility::remove_folder_from_message(message, folder, transaction);
        // The insert succeeds only the first time a thread is met, so touched holds no duplicates.
        // It also keeps the threads alive while seen compares their bare addresses.
        if (auto thread = message->thread(); thread && seen.insert(thread.get()).second) touched.push_back(thread);
    };
    for (const auto& thread : threads) {
        for (const auto& message : thread->messages()) take_from(message);
    }
    // This second pass reaches messages linked to the folder but to none of its threads. A message
    // met in both passes still adds its thread only once.
    for (const auto& message : messages) take_from(message);
    // Each thread once at the end, not once per message: a resync clears folders of thousands of messages.
    for (const auto& thread : touched) CVTThreadUtility::refresh_thread(thread, transaction);
}

std::vector<std::shared_ptr<CVTFolder>> CVTFolderUtility::counter_folders(const CVTAccount& account) {
    std::vector<std::shared_ptr<CVTFolder>> folders;
    for (auto type : default_counter_types) {
        // A type the account has no folder for is left out, so the position in the result does not
        // tell the type.
        if (auto folder = CVTAccountUtility::folder_of_type(account, raw_value(type))) folders.push_back(folder);
    }
    return folders;
}

}  // namespace vantor
