#include "CVTFolderUtility.h"

#include <array>
#include <utility>

#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"

namespace vantor {

namespace {
constexpr std::array<std::pair<const char*, folder_type>, 13> system_labels{{
    {"INBOX", folder_type::inbox},
    {"STARRED", folder_type::starred},
    {"SENT", folder_type::sent},
    {"DRAFT", folder_type::draft},
    {"SPAM", folder_type::spam},
    {"TRASH", folder_type::trash},
    {"UNREAD", folder_type::unread},
    {"IMPORTANT", folder_type::important},
    {"CATEGORY_PERSONAL", folder_type::personal},
    {"CATEGORY_UPDATES", folder_type::updates},
    {"CATEGORY_SOCIAL", folder_type::social},
    {"CATEGORY_PROMOTIONS", folder_type::promotions},
    {"CATEGORY_FORUMS", folder_type::forums},
}};

constexpr std::array<folder_type, 6> default_counter_types{folder_type::inbox, folder_type::starred, folder_type::spam,
                                                          folder_type::draft, folder_type::trash,  folder_type::sent};
}  // namespace

const std::string& CVTFolderUtility::all_mail_label_id() {
    static const std::string id = "ALL MAIL";
    return id;
}

const std::string& CVTFolderUtility::trash_label_id() {
    static const std::string id = "TRASH";
    return id;
}

folder_type CVTFolderUtility::folder_type_for_label_id(const std::optional<std::string>& label_id) {
    if (!label_id) return folder_type::generic;
    for (const auto& [id, type] : system_labels) {
        if (*label_id == id) return type;
    }
    return folder_type::generic;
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

std::string CVTFolderUtility::last_level(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::shared_ptr<CVTFolder> CVTFolderUtility::create_folder(const std::shared_ptr<CVTAccount>& account,
                                                           const GmailLabel& label, os::Transaction& transaction) {
    auto folder = transaction.create<CVTFolder>();
    folder->set_account(account);
    folder->set_path(label.name);
    folder->set_name(label.name ? std::optional<std::string>(last_level(*label.name)) : std::nullopt);
    folder->set_gmailLabelId(label.id);
    folder->set_gmailLabelListVisibility(label.label_list_visibility);
    folder->set_gmailMessageListVisibility(label.message_list_visibility);
    folder->set_gmailOwner(label.type);
    folder->set_folder_color(label.text_color());
    folder->set_folder_bg_color(label.background_color());
    update_counters(*folder, label);
    auto type = folder_type_for_label_id(label.id);
    folder->set_folderType(raw_value(type));
    if (visible_on_creation(type)) folder->set_folder_visible(1);
    return folder;
}

void CVTFolderUtility::update_counters(CVTFolder& folder, const GmailLabel& label) {
    if (label.messages_total) folder.set_gmailMessagesTotal(*label.messages_total);
    if (label.messages_unread) folder.set_gmailMessagesUnread(*label.messages_unread);
    if (label.threads_total) folder.set_gmailThreadsTotal(*label.threads_total);
    if (label.threads_unread) folder.set_gmailThreadsUnread(*label.threads_unread);
}

std::vector<std::shared_ptr<CVTFolder>> CVTFolderUtility::counter_folders(const CVTAccount& account) {
    std::vector<std::shared_ptr<CVTFolder>> folders;
    for (auto type : default_counter_types) {
        if (auto folder = CVTAccountUtility::folder_of_type(account, raw_value(type))) folders.push_back(folder);
    }
    return folders;
}

}  // namespace vantor
