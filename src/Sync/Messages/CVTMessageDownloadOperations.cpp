/*
 * Takes listed Gmail messages to stored records through nested operations. The outermost picks its
 * source and lets a filter split the messages; the next cuts new and stored ones into separate
 * bunches; each bunch requests its messages in one batch when needed and ends with a parse. The
 * account shadow, format and search_info are copied from level to level, so a new setting has to
 * be copied along the same way. A separate operation fetches one message by id.
 */
#include "CVTMessageDownloadOperations.h"

#include "CVTParseMessagesOperation.h"
#include "Core/Operations/CVTComposite.h"
#include "Core/Singletons/Log.h"
#include "Platform/Google/GmailRequests.h"
#include "Sync/Support/Chunks.h"

namespace vantor {

void CVTElaborateNewMessagesOperation::execute() {
    if (!account_shadow) throw CVTError(data_error::missing_account);
    bool full = false;
    // The fed listing counts only when no own list is set. Full messages set the flag that later
    // spares the request; pages and history steps leave it off, so their new messages are fetched
    // by id.
    if (!gmail_messages && listing) {
        if (auto* messages = std::get_if<GmailMessages>(&*listing)) {
            gmail_messages = *messages;
            full = true;
        } else if (auto* page = std::get_if<gmail::MessagePage>(&*listing)) {
            // A page that lists nothing (Gmail leaves the list out) gives no messages rather than an empty list.
            if (page->listed > 0) gmail_messages = page->messages;
        } else {
            // std::get throws if the variant holds another type, so a further alternative in
            // Listing needs its own branch above.
            gmail_messages = std::get<CVTHistoryInfo>(*listing).added_gmail_messages;
        }
    }
    // An empty list ends here with an empty result. An unset one goes on: the filter turns it into
    // an empty split, and the download step then finishes without a list.
    if (gmail_messages && gmail_messages->empty()) return finish_result(CVTMessageList{});

    auto filter = make_op<CVTFilterMessagesDataOperation>();
    filter->gmail_messages = gmail_messages;
    filter->account_shadow = account_shadow;
    auto download = make_op<CVTDownloadMessageOperation>();
    download->search_info = search_info;
    download->already_downloaded = full;
    download->account_shadow = account_shadow;
    download->format = format;
    download->chunk_size = chunk_size;
    feed(filter, download, &CVTDownloadMessageOperation::listed);
    run_steps(*this, ChildrenRules::one_level(), last_result{}, filter, download);
}

void CVTDownloadMessageOperation::execute() {
    if (!account_shadow) throw CVTError(data_error::missing_account);
    GmailMessages fresh, stored;
    if (gmail_messages) {
        fresh = *gmail_messages;
    } else if (auto* list = listed ? std::get_if<GmailMessages>(&*listed) : nullptr) {
        fresh = std::move(*list);
    } else if (auto* split = listed ? std::get_if<CVTFilterMessagesInfo>(&*listed) : nullptr) {
        fresh = std::move(split->gmail_messages_to_download);
        stored = std::move(split->gmail_messages_present);
    } else {
        return finish();
    }
    if (fresh.empty() && stored.empty()) return finish();

    std::vector<MessageListStep> bunches;
    // Each bunch has one already_downloaded flag, so fresh and stored messages are not mixed in a
    // chunk. Stored ones still pass through the parse, which refreshes their records and receives
    // search_info.
    auto add_bunches = [&](const GmailMessages& messages, bool downloaded) {
        for (auto& chunk : chunks_of(messages, chunk_size)) {
            auto bunch = make_op<CVTDownloadMessagesBunchOperation>();
            bunch->search_info = search_info;
            bunch->already_downloaded = downloaded;
            bunch->gmail_messages = std::move(chunk);
            bunch->account_shadow = account_shadow;
            bunch->format = format;
            bunches.push_back(bunch);
        }
    };
    add_bunches(fresh, already_downloaded);
    add_bunches(stored, true);
    run_steps(*this, ChildrenRules::one_level(), joined_results{}, bunches);
}

void CVTDownloadMessagesBunchOperation::execute() {
    log_verbose("> download message bunch " + std::to_string(gmail_messages ? gmail_messages->size() : 0) +
                " already_downloaded " + (already_downloaded ? "true" : "false") + " search_info " +
                (search_info ? "\"" + search_info->search_string.value_or("") + "\"" : std::string("nil")));
    auto parse = make_op<CVTParseMessagesOperation>();
    parse->search_info = search_info;
    parse->account_shadow = account_shadow;
    // The parse prefers its own list over fed input, so setting gmail_messages is enough and no
    // feed is needed.
    if (already_downloaded) {
        parse->gmail_messages = gmail_messages;
        return run_steps(*this, ChildrenRules::one_level(), last_result{}, parse);
    }
    auto request = make_op<CVTDownloadMessagesBunchGmailConnOperation>();
    request->account_shadow = account_shadow;
    request->gmail_messages = gmail_messages;
    request->format = format;
    feed(request, parse, &CVTParseMessagesOperation::input);
    run_steps(*this, ChildrenRules::one_level(), last_result{}, request, parse);
}

GoogleQuery CVTDownloadMessagesBunchGmailConnOperation::build_query() {
    if (!gmail_messages) throw CVTError(data_error::missing_messages);
    BatchQuery batch;
    for (const auto& message : *gmail_messages) {
        if (message.id) batch.calls.push_back(gmail::messages_get(message.id->text, format));
    }
    // An empty list, or one where no message has an id, throws instead of sending a batch with no
    // calls.
    if (batch.calls.empty()) throw CVTError(gmail_error::no_query);
    return batch;
}

GoogleQuery CVTDownloadSingleMessageGmailConnOperation::build_query() {
    if (!gmail_message_id) throw CVTError(data_error::missing_messageid);
    return gmail::messages_get(*gmail_message_id, format);
}

void CVTDownloadSingleMessageGmailConnOperation::finish_with_response(std::optional<gmail::Message> response,
                                                                      std::optional<CVTError> error) {
    // An empty reply is no message either.
    if (!error && !response) error = unread_reply_error();
    finish(std::move(response), std::move(error));
}

}  // namespace vantor
