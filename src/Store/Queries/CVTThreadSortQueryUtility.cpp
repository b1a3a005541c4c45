#include "CVTThreadSortQueryUtility.h"

#include <map>
#include <string>

#include "FolderLookup.h"
#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTThreadSort.h"

namespace vantor {

std::optional<os::Predicate> CVTThreadSortQueryUtility::thread_sorts_predicate(const std::shared_ptr<CVTAccount>& account,
                                                                              const std::shared_ptr<CVTFolder>& folder,
                                                                              std::optional<std::int64_t> search_index) {
    if (!account || !folder) return std::nullopt;
    std::map<std::string, os::Value> table{
        {"folder", folder->object_id()},  {"action_removed", 0},  {"thread.is_thread_trash", 0},
        {"thread.is_thread_spam", 0},     {"message.trash", 0},   {"message.spam", 0},
    };
    bool unified = account->accountType() == raw_value(account_type::all);
    if (unified) {
        table.erase("folder");
        table["folder.folderType"] = folder->folderType();
        table["folder.account.accountState"] = raw_value(account_state::enabled);
    }
    if (search_index) {
        table["thread.search_index"] = *search_index;
        if (unified) {
            table["folder.folderType"] = raw_value(folder_type::all_mail);
        } else {
            table.erase("folder");
            if (auto all_mail = account_folder_of_type(*account, folder_type::all_mail)) table["folder"] = all_mail->object_id();
        }
    }
    if (folder->folderType() == raw_value(folder_type::spam)) {
        table.erase("thread.is_thread_spam");
        table.erase("message.spam");
    } else if (folder->folderType() == raw_value(folder_type::trash)) {
        table.erase("thread.is_thread_trash");
        table.erase("message.trash");
    }
    os::Predicate predicate;
    for (auto& [path, value] : table) predicate = predicate && (os::key(path) == value);
    return predicate;
}

os::FetchRequest CVTThreadSortQueryUtility::thread_sorts_clauses(const std::shared_ptr<CVTAccount>& account,
                                                                const std::shared_ptr<CVTFolder>& folder,
                                                                std::optional<std::int64_t> search_index) {
    auto request = os::fetch_of<CVTThreadSort>();
    if (auto predicate = thread_sorts_predicate(account, folder, search_index)) request.where(*predicate);
    request.order_by("date", false);
    request.batch_size = 20;
    request.prefetch = {"thread", "thread.messages", "message", "message.from", "message.subject", "message.snippet"};
    return request;
}

}  // namespace vantor
