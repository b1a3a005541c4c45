/*
 * Creates the unified account on the first run and brings its localized names up to date on later
 * ones. The account is looked up first, so a repeated run finds the existing record. Its folders
 * are then matched by type against a fixed table: those found are only renamed, those absent are
 * created.
 */
#include "CVTAllAccountCreateOperation.h"

#include <cctype>

#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Queries/CVTAccountQueryUtility.h"
#include "Platform/Foundation/AsciiCase.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {
struct UnifiedFolder {
    folder_type type;
    const char* path;
    bool visible;
};

// The paths stay untranslated here: N_ only marks them, and localized() translates them when a
// folder is named.
constexpr UnifiedFolder unified_folders[] = {
    {folder_type::inbox, N_("Inbox"), true},
    {folder_type::starred, N_("Starred"), true},
    {folder_type::draft, N_("Draft"), true},
    {folder_type::sent, N_("Sent"), true},
    {folder_type::spam, N_("Spam"), true},
    {folder_type::trash, N_("Trash"), true},
    {folder_type::important, N_("Important"), false},
    {folder_type::promotions, N_("Promotions"), false},
    {folder_type::forums, N_("Forums"), false},
    {folder_type::personal, N_("Personal"), false},
    {folder_type::updates, N_("Updates"), false},
    {folder_type::social, N_("Social"), false},
    {folder_type::all_mail, N_("ALL MAIL"), true},
};

}  // namespace

os::ObjectID CVTAllAccountCreateOperation::run(os::Transaction& transaction) {
    auto unified = CVTAccountQueryUtility::fetch_all_type_account(transaction);
    if (!unified) {
        unified = transaction.create<CVTAccount>();
        unified->set_mail("All");
        // Below the 0, 1, 2 that CVTReorderAccountDataOperation gives the real accounts.
        unified->set_order(-1);
        unified->set_accountType(account_type::all);
        unified->set_accountState(account_state::enabled);
    }
    // Outside the creation branch, so an existing account also takes the name in the current
    // language.
    unified->set_name(localized("All Accounts"));
    for (const auto& spec : unified_folders) {
        if (auto folder = CVTAccountUtility::folder_of_type(*unified, raw_value(spec.type))) {
            folder->set_name(localized(spec.path));
            continue;
        }
        auto folder = transaction.create<CVTFolder>();
        folder->set_account(unified);
        folder->set_path(spec.path);
        folder->set_name(localized(spec.path));
        if (spec.visible) folder->set_folder_visible(1);
        folder->set_folderType(raw_value(spec.type));
        // The path in capitals, so "Inbox" gives "INBOX".
        folder->set_gmailLabelId(ascii_upper(spec.path));
    }
    return unified->object_id();
}

}  // namespace vantor
