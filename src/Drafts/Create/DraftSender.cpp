/*
 * Picks the account a draft is sent from. The composer type decides the first attempt: a new
 * message follows the default sender preference, a reply follows the reply preference and the
 * answered message, and a forward takes the message's own account. When that attempt yields no
 * account, the selected folder's account is used, unless it is the one that stands for all
 * accounts. The last resort is the candidate with the lowest order, so the result is null only
 * when there are no candidates either.
 */
#include <algorithm>
#include <set>

#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Content/Parsing/CVTAddressUtility.h"
#include "Drafts/Create/CVTDraftUtility.h"
#include "Drafts/DraftPreferences.h"
#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"

namespace vantor {

namespace {

constexpr const char* selected_account = "pref_selected_accont";

// The mail is normalized here because account_matching_mails is handed normalized mails throughout
// this code.
std::shared_ptr<CVTAccount> match(const std::string& mail, const std::vector<std::shared_ptr<CVTAccount>>& accounts) {
    return CVTAccountUtility::account_matching_mails({CVTAccountUtility::normalized_mail(mail)}, accounts);
}

// Null means "no preference applies" and sends sender_account on to the folder's account; a choice
// that is none of the known keywords is taken as a mail.
std::shared_ptr<CVTAccount> new_message_sender(const std::vector<std::shared_ptr<CVTAccount>>& candidates) {
    auto choice = draft_preferences::text(draft_preferences::default_sender);
    if (!choice) return nullptr;
    if (*choice == "pref_last_used") {
        auto last = draft_preferences::text(draft_preferences::last_sender);
        return last ? match(*last, candidates) : nullptr;
    }
    if (*choice == selected_account || *choice == "pref_ask") return nullptr;
    return match(*choice, candidates);
}

// The global reply preference wins if it matches a candidate; one that matches none falls through
// to the message.
std::shared_ptr<CVTAccount> reply_sender(const std::vector<std::shared_ptr<CVTAccount>>& candidates,
                                         const CVTFolder* folder, const CVTMessage* message) {
    if (auto global = draft_preferences::text(draft_preferences::global_reply); global && *global != selected_account) {
        if (auto found = match(*global, candidates)) return found;
    }
    if (!message) return nullptr;
    auto account = message->account();
    // In the sent folder the user wrote the message, so its account answers without looking at the
    // recipients.
    if (folder && folder->folderType() == raw_value(folder_type::sent) && account) return account;
    if (!account || !account->mail()) return nullptr;
    std::set<std::string> mails;
    for (auto type : {recipient_type::to, recipient_type::cc}) {
        for (const auto& a : CVTAddressUtility::addresses_of_type(*message, type)) {
            if (a->mail()) mails.insert(CVTAccountUtility::normalized_mail(*a->mail()));
        }
    }
    // The message's own account is tried before the other candidates, so a mail addressed to two
    // of the user's accounts is answered from the one that holds it.
    if (auto found = CVTAccountUtility::account_matching_mails(mails, {account})) return found;
    if (auto found = CVTAccountUtility::account_matching_mails(mails, candidates)) return found;
    return match(*account->mail(), candidates);
}

}  // namespace

std::shared_ptr<CVTAccount> CVTDraftUtility::sender_account(composer_type type,
                                                            const std::vector<std::shared_ptr<CVTAccount>>& candidates,
                                                            const CVTFolder* folder, const CVTMessage* message) {
    std::shared_ptr<CVTAccount> sender;
    switch (type) {
        case composer_type::new_message:
        case composer_type::mail_to: sender = new_message_sender(candidates); break;
        case composer_type::reply:
        case composer_type::reply_all: sender = reply_sender(candidates, folder, message); break;
        case composer_type::forward: sender = message ? message->account() : nullptr; break;
        default: break;
    }
    if (sender) return sender;
    if (auto a = folder ? folder->account() : nullptr; a && a->accountType() != raw_value(account_type::all)) return a;
    auto sorted = candidates;
    // The caller's list is const, so a copy is sorted; stable sorting keeps candidates of equal
    // order in the order given.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) { return x->order() < y->order(); });
    return sorted.empty() ? nullptr : sorted.front();
}

}  // namespace vantor
