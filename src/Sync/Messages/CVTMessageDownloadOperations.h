#pragma once
// The message path of a result page: listed messages split into stored and new, the new ones fetched with
// users.messages.get in batches, and all of them parsed into records.
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"
#include "CVTFilterMessagesDataOperation.h"
#include "GmailMessageLists.h"
#include "Platform/Google/Resources/GmailPages.h"
#include "Sync/Messages/CVTHistoryInfo.h"
#include "Store/Shadows/CVTAccountShadow.h"
#include "Sync/Requests/CVTSearchInfo.h"

namespace vantor {

using MessageListStep = std::shared_ptr<CVTOperation<CVTMessageList>>;

// Splits the listed messages (its own, else those the step before fed in: full messages, a
// users.messages.list page or a history step's added messages) and downloads them. Result: the
// download's records.
class CVTElaborateNewMessagesOperation : public CVTOperation<CVTMessageList> {
public:
    using Listing = std::variant<GmailMessages, gmail::MessagePage, CVTHistoryInfo>;

    std::optional<GmailMessages> gmail_messages;
    std::optional<Listing> listing;
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::string format = "full";
    long long chunk_size = 10;
    std::shared_ptr<const CVTSearchInfo> search_info;

    void execute() override;
};

// One bunch per chunk of new messages, then one per chunk of stored ones (which need no request), one after
// another. Result: the records of every bunch in bunch order; none when there was nothing to download.
class CVTDownloadMessageOperation : public CVTOperation<CVTMessageList> {
public:
    std::optional<GmailMessages> gmail_messages;
    // What the step before fed in: new messages, or a filter's split into new and stored ones.
    std::optional<std::variant<GmailMessages, CVTFilterMessagesInfo>> listed;
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::string format = "full";
    bool already_downloaded = false;
    long long chunk_size = 10;
    std::shared_ptr<const CVTSearchInfo> search_info;

    void execute() override;
};

// One batch of users.messages.get (unless the messages are already downloaded), then the parse.
class CVTDownloadMessagesBunchOperation : public CVTOperation<CVTMessageList> {
public:
    std::optional<GmailMessages> gmail_messages;
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::string format = "full";
    bool already_downloaded = false;
    std::shared_ptr<const CVTSearchInfo> search_info;

    void execute() override;
};

// users.messages.get of every message that has an id, as one batch.
class CVTDownloadMessagesBunchGmailConnOperation : public CVTQueryServiceConnGmailOperation<BatchResult> {
public:
    std::optional<GmailMessages> gmail_messages;
    std::string format = "full";

    GoogleQuery build_query() override;
};

// users.messages.get of one message; the result is the gmail::Message.
class CVTDownloadSingleMessageGmailConnOperation : public CVTQueryServiceConnGmailOperation<gmail::Message> {
public:
    std::optional<gmail::Message> gmail_message;  // not read
    std::optional<std::string> gmail_message_id;
    std::string format = "full";

    GoogleQuery build_query() override;
    void finish_with_response(std::optional<gmail::Message> response, std::optional<CVTError> error) override;
};

}  // namespace vantor
