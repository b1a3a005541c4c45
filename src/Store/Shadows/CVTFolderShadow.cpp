/*
 * Copies a folder's fields and its account's shadow, refusing a folder that lacks an account or a
 * label id.
 */
#include "CVTFolderShadow.h"

#include "Core/Errors/CVTError.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"

namespace vantor {

CVTFolderShadow::CVTFolderShadow(const CVTFolder& record)
    : path(record.path().value_or("")), folder(record.object_id()) {
    // A folder without a known kind counts as generic, and a history id of 0 also stands for none
    // stored.
    folder_typez = record.folderType_case().value_or(folder_type::generic);
    gmail_history_id = record.gmailHistoryId().value_or(0);
    auto account = record.account();
    if (!account) throw CVTError(data_error::missing_account);
    account_shadow = std::make_shared<CVTAccountShadow>(*account);
    auto label = record.gmailLabelId();
    if (!label) throw CVTError(data_error::missing_identifier);
    gmail_label_id = *label;
    min_message_date = record.min_message_date();
    max_message_date = record.max_message_date();
}

}  // namespace vantor
