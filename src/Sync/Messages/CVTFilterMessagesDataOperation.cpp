/*
 * Sorts listed Gmail messages into those to download and those already present. Repeats are
 * dropped first, then one query over the remaining ids gives the set of stored ones, and a last
 * pass moves each message by membership in that set. Both counts are logged on success and on
 * failure.
 */
#include "CVTFilterMessagesDataOperation.h"

#include <set>
#include <string>

#include "Core/Singletons/Log.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTMessage.h"

namespace vantor {

namespace {
// The set holds optional ids, so a missing id is a value of its own and only its first message
// passes: ids a, b, a, none, none come out as a, b, none.
GmailMessages without_repeats(const GmailMessages& messages) {
    GmailMessages kept;
    std::set<std::optional<std::string>> seen;
    for (const auto& message : messages) {
        auto id = message.id ? std::optional(message.id->text) : std::nullopt;
        if (seen.insert(id).second) kept.push_back(message);
    }
    return kept;
}

// The Gmail ids among `ids` that the account stores as messages (not drafts being written, not temporary).
std::set<std::string> stored_ids(const std::shared_ptr<CVTAccount>& account, const std::vector<std::string>& ids,
                                 os::Transaction& transaction) {
    // Asks for the id column alone, which is all the comparison needs. A local draft with the same
    // id does not match, so its message counts as one to download.
    auto request = os::fetch_of<CVTMessage>()
                       .where(CVTMessage::k_account == account)
                       .where(CVTMessage::k_gmailMessageId.in(ids))
                       .where(CVTMessage::k_local_draft == 0)
                       .without_subentities();
    std::set<std::string> found;
    const auto column = CVTMessage::k_gmailMessageId.path();
    for (const auto& row : transaction.fetch_attributes(request, {column})) {
        auto value = row.find(column);
        auto text = value == row.end() ? std::nullopt : value->second.as_text();
        if (!text) throw CVTError(data_error::missing_data);
        found.insert(*text);
    }
    return found;
}
}  // namespace

CVTFilterMessagesInfo CVTFilterMessagesDataOperation::run(os::Transaction& transaction) {
    return filter_messages(gmail_messages, account_shadow, transaction);
}

CVTFilterMessagesInfo CVTFilterMessagesDataOperation::filter_messages(const std::optional<GmailMessages>& messages,
                                                                      const std::shared_ptr<CVTAccountShadow>& account,
                                                                      os::Transaction& transaction) {
    CVTFilterMessagesInfo info;
    auto log_counts = [&info] {
        log_verbose("filter_messages gmail_messages_present " + std::to_string(info.gmail_messages_present.size()) +
                    " gmail_messages_to_download " + std::to_string(info.gmail_messages_to_download.size()));
    };
    // A missing account or an unreadable row throws before either list is filled, so it is logged
    // with both counts at 0 and then passed on.
    try {
        auto remaining = messages ? without_repeats(*messages) : GmailMessages{};
        if (!remaining.empty()) {
            auto record = account ? transaction.fetch_existing<CVTAccount>(account->account) : nullptr;
            if (!record) throw CVTError(data_error::missing_account);
            std::vector<std::string> ids;
            for (const auto& message : remaining) {
                if (message.id) ids.push_back(message.id->text);
            }
            auto stored = stored_ids(record, ids, transaction);
            // With no match the whole list is moved at once, a message without id included;
            // otherwise the loop passes over that one. With b stored, the list a, b, c splits into
            // a, c to download and b present.
            if (stored.empty()) {
                info.gmail_messages_to_download = std::move(remaining);
            } else {
                for (auto& message : remaining) {
                    if (!message.id) continue;
                    auto& target = stored.contains(message.id->text) ? info.gmail_messages_present
                                                                     : info.gmail_messages_to_download;
                    target.push_back(std::move(message));
                }
            }
        }
    } catch (...) {
        log_counts();
        throw;
    }
    log_counts();
    return info;
}

}  // namespace vantor
