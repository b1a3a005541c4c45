/*
 * Downloads messages by id and stores them in slices, so that each slice has its own batch request
 * and its own store step. The outer operation cuts the list and joins the results of the slices. A
 * slice collects the ids, runs the Gmail request and feeds the batch result to the parse step,
 * which turns the successes into records. The folder shadow supplies the account to both of those
 * steps, so it must be set before either composite executes.
 */
#include "CVTListSyncThreadAddMessagesOperation.h"

#include "Accounts/Google/CVTGmailUtility.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Operations/CVTComposite.h"
#include "Core/Singletons/Log.h"
#include "Platform/Google/GmailRequests.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTMessage.h"
#include "Sync/Support/SuccessesOfType.h"

namespace vantor {

void CVTListSyncThreadAddMessagesOperation::execute() {
    if (!folder_shadow) throw CVTError(data_error::missing_folder);
    if (!gmail_messages) throw CVTError(data_error::missing_messages);
    if (gmail_messages->empty()) return finish_result(CVTMessageList{});
    // A bunch of 0 would never advance start and the loop would not end, so it counts as 1. With
    // 25 messages and a bunch of 10 the slices are 0 to 10, 10 to 20 and 20 to 25.
    std::size_t bunch = std::max<std::size_t>(messages_bunch, 1);
    std::vector<std::shared_ptr<CVTListSyncThreadAddMessagesBunchOperation>> bunches;
    for (std::size_t start = 0; start < gmail_messages->size(); start += bunch) {
        auto op = make_op<CVTListSyncThreadAddMessagesBunchOperation>();
        auto end = std::min(start + bunch, gmail_messages->size());
        op->gmail_messages = GmailMessageList(gmail_messages->begin() + static_cast<std::ptrdiff_t>(start),
                                              gmail_messages->begin() + static_cast<std::ptrdiff_t>(end));
        op->folder_shadow = folder_shadow;
        op->format = format;
        bunches.push_back(op);
    }
    run_steps(*this, ChildrenRules::one_level(), joined_results{}, bunches);
}

void CVTListSyncThreadAddMessagesBunchOperation::execute() {
    if (!folder_shadow) throw CVTError(data_error::missing_folder);
    if (!gmail_messages) throw CVTError(data_error::missing_messages);
    auto get = make_op<CVTListSyncThreadGetMessagesGmailOperation>();
    get->account_shadow = folder_shadow->account_shadow;
    get->messages_id = std::vector<std::string>{};
    for (const auto& message : *gmail_messages) {
        // A message without an id cannot be asked for and is left out. If none has one, the list
        // stays empty and build_query throws no_query.
        if (message.id) get->messages_id->push_back(message.id->text);
    }
    get->format = format;
    auto parse = make_op<CVTListSyncThreadParseMessagesOperation>();
    parse->account_shadow = folder_shadow->account_shadow;
    feed(get, parse, &CVTListSyncThreadParseMessagesOperation::fetched);
    run_steps(*this, ChildrenRules::one_level(), last_result{}, get, parse);
}

GoogleQuery CVTListSyncThreadGetMessagesGmailOperation::build_query() {
    // Ids already set win over the list. Those derived from the list are kept in messages_id, so a
    // later call uses them again.
    if (!messages_id) {
        if (gmail_messages) {
            messages_id = std::vector<std::string>{};
            for (const auto& message : *gmail_messages) {
                if (message.id) messages_id->push_back(message.id->text);
            }
        }
    }
    if (!messages_id) throw CVTError(data_error::missing_messages);
    if (messages_id->empty()) throw CVTError(gmail_error::no_query);
    BatchQuery batch;
    for (const auto& id : *messages_id) batch.calls.push_back(gmail::messages_get(id, format));
    return batch;
}

CVTMessageList CVTListSyncThreadParseMessagesOperation::run(os::Transaction& transaction) {
    if (!account_shadow) throw CVTError(data_error::missing_account);
    auto account = transaction.edit<CVTAccount>(account_shadow->account);
    if (!account) throw CVTError(data_error::missing_account);
    GmailMessageList messages;
    if (gmail_messages) {
        messages = *gmail_messages;
    } else if (auto* batch = fetched ? std::get_if<BatchResult>(&*fetched) : nullptr) {
        // With a single batch result passed in, one success that does not read as a message leaves
        // the list empty, and the step then returns no records.
        messages = successes_of_type<gmail::Message>({*batch});
        // Failed items are only logged here: the messages that did arrive are still stored.
        if (!CVTGmailUtility::collect_batch_errors({*batch}, 0, true).empty()) {
            log_warn("CVTListSyncThreadParseMessagesOperation batch error");
        }
    } else if (auto* list = fetched ? std::get_if<GmailMessageList>(&*fetched) : nullptr) {
        // This empties the list held in fetched, so it can be read only once.
        messages = std::move(*list);
    }
    if (messages.empty()) return {};
    return create_messages(messages, account, transaction);
}

CVTMessageList CVTListSyncThreadParseMessagesOperation::create_messages(const GmailMessageList& messages,
                                                                       const std::shared_ptr<CVTAccount>& account,
                                                                       os::Transaction& transaction) {
    CVTMessageList created;
    for (const auto& message : messages) {
        // Catching inside the loop keeps the records made before a failure and goes on with the
        // next message. A null record is skipped without a log line, so the result can be shorter
        // than the input.
        try {
            if (auto record = CVTMessageUtility::create_or_update_message(message, account, nullptr, transaction)) {
                created.push_back(std::move(record));
            }
        } catch (const CVTError& error) {
            vantor::log_error("CVTListSyncThreadParseMessagesOperation create_message " + error.localized_description());
        } catch (const std::exception& error) {
            vantor::log_error(std::string("CVTListSyncThreadParseMessagesOperation create_message ") + error.what());
        }
    }
    return created;
}

}  // namespace vantor
