/*
 * Writes Gmail messages into the store as records of one account. The run method reduces whichever
 * input is set to a present list and a list to parse, then calls parse_messages once for each and
 * joins the results.
 */
#include "CVTParseMessagesOperation.h"

#include <algorithm>

#include "Accounts/Google/CVTGmailUtility.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Singletons/Log.h"
#include "Store/Model/CVTAccount.h"
#include "Sync/Support/SuccessesOfType.h"

namespace vantor {

CVTMessageList CVTParseMessagesOperation::run(os::Transaction& transaction) {
    std::optional<GmailMessages> to_parse;
    GmailMessages present;
    if (gmail_messages) {
        to_parse = gmail_messages;
    } else if (!input) {
    } else if (auto* list = std::get_if<GmailMessages>(&*input)) {
        to_parse = std::move(*list);
    } else if (auto* split = std::get_if<CVTFilterMessagesInfo>(&*input)) {
        present = std::move(split->gmail_messages_present);
        to_parse = std::move(split->gmail_messages_to_download);
    } else if (auto* batch = std::get_if<BatchResult>(&*input)) {
        to_parse = successes_of_type<gmail::Message>({*batch});
        if (!CVTGmailUtility::collect_batch_errors({*batch}, 0, true).empty()) {
            log_warn("CVTParseMessagesOperation batch error");
        }
    }
    // Both calls are made even for empty lists, so a missing account shadow throws with no
    // messages too. Each list is sorted on its own: present dates 5, 3 and new dates 9, 4 give 5,
    // 3, 9, 4.
    auto records = parse_messages(present, account_shadow, transaction);
    auto created = parse_messages(to_parse, account_shadow, transaction);
    records.insert(records.end(), created.begin(), created.end());
    return records;
}

CVTMessageList CVTParseMessagesOperation::parse_messages(const std::optional<GmailMessages>& messages,
                                                         const std::shared_ptr<CVTAccountShadow>& account,
                                                         os::Transaction& transaction) {
    if (!account) throw CVTError(data_error::missing_account);
    if (!messages || messages->empty()) return {};
    auto sorted = *messages;
    // A message without a date sorts as 0, behind the dated ones, and the stable sort keeps equal
    // dates in their given order. Dates 100, none, 300 become 300, 100, none.
    std::stable_sort(sorted.begin(), sorted.end(), [](const gmail::Message& a, const gmail::Message& b) {
        return a.internal_date.value_or(0) > b.internal_date.value_or(0);
    });
    auto record = transaction.edit<CVTAccount>(account->account);
    if (!record) throw CVTError(data_error::missing_account);
    CVTMessageList records;
    for (const auto& message : sorted) {
        if (auto stored = CVTMessageUtility::create_or_update_message(message, record, search_info.get(), transaction)) {
            records.push_back(std::move(stored));
        }
    }
    return records;
}

}  // namespace vantor
