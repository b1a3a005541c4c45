#include "CVTThreadSortQueryUtility.h"

#include "FolderLookup.h"
#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"

namespace vantor {

std::optional<os::Predicate> CVTThreadSortQueryUtility::thread_sorts_predicate(const std::shared_ptr<CVTAccount>& account,
                                                                              const std::shared_ptr<CVTFolder>& folder,
                                                                              std::optional<std::int64_t> search_index) {
    if (!account || !folder) return std::nullopt;
    using Sort = CVTThreadSort;
    // The folder's own stored kind, also when its number is no known case.
    const auto kind = static_cast<folder_type>(folder->folderType());
    const bool unified = account->accountType_case() == account_type::all;

    os::Predicate predicate = Sort::k_action_removed == 0;
    if (kind != folder_type::spam) {
        predicate = predicate && Sort::k_thread / CVTThread::k_is_thread_spam == 0 && Sort::k_message / CVTMessage::k_spam == 0;
    }
    if (kind != folder_type::trash) {
        predicate = predicate && Sort::k_thread / CVTThread::k_is_thread_trash == 0 &&
                    Sort::k_message / CVTMessage::k_trash == 0;
    }
    if (unified) {
        predicate = predicate && Sort::k_folder / CVTFolder::k_account / CVTAccount::k_accountState == account_state::enabled &&
                    Sort::k_folder / CVTFolder::k_folderType == (search_index ? folder_type::all_mail : kind);
    } else if (!search_index) {
        predicate = predicate && Sort::k_folder == folder;
    } else if (auto all_mail = account_folder_of_type(*account, folder_type::all_mail)) {
        predicate = predicate && Sort::k_folder == all_mail;
    } else {
        // No All Mail: the account's own folders, never another account's rows of the same search.
        predicate = predicate && Sort::k_folder / CVTFolder::k_account == account;
    }
    if (search_index) predicate = predicate && Sort::k_thread / CVTThread::k_search_index == *search_index;
    return predicate;
}

os::FetchRequest CVTThreadSortQueryUtility::thread_sorts_clauses(const std::shared_ptr<CVTAccount>& account,
                                                                const std::shared_ptr<CVTFolder>& folder,
                                                                std::optional<std::int64_t> search_index) {
    auto request = os::fetch_of<CVTThreadSort>();
    // Without a selection the list is empty, never the rows of every folder.
    request.where(thread_sorts_predicate(account, folder, search_index).value_or(os::Predicate::never()));
    // A search in an account without All Mail reads the sorts of all its folders: one row per thread.
    if (search_index && account && folder && account->accountType_case() != account_type::all &&
        !account_folder_of_type(*account, folder_type::all_mail))
        request.unique_by_key(std::string(CVTThreadSort::k_thread.path()));
    request.order_by(CVTThreadSort::k_date, false);
    request.batch_size = 20;
    request.prefetch = {"thread", "thread.messages", "message", "message.from", "message.subject", "message.snippet"};
    return request;
}

}  // namespace vantor
