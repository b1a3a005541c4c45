#pragma once
#include <memory>
#include <optional>
#include <variant>

#include "Core/Operations/CVTDataOperation.h"
#include "CVTFilterMessagesDataOperation.h"
#include "GmailMessageLists.h"
#include "Platform/Google/BatchResult.h"
#include "Store/Shadows/CVTAccountShadow.h"
#include "Sync/Requests/CVTSearchInfo.h"

namespace vantor {

// Turns Gmail messages into records in one transaction, newest first, with the search marks of search_info.
// Input, the first that applies: its own list; what the step before fed in: a list of messages, a filter's
// split (the present ones first, then the new ones) or a batch of users.messages.get, whose failures are
// only logged.
class CVTParseMessagesOperation : public CVTDataOperation<CVTMessageList> {
public:
    using Input = std::variant<GmailMessages, CVTFilterMessagesInfo, BatchResult>;

    std::optional<GmailMessages> gmail_messages;
    std::optional<Input> input;
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::shared_ptr<const CVTSearchInfo> search_info;

    CVTMessageList run(os::Transaction& transaction) override;

    // The records in the order they were made or refreshed; a message that cannot be stored is skipped.
    // Throws missing_account of data_error without an account whatever the list, and for an account no
    // longer stored when there are messages.
    virtual CVTMessageList parse_messages(const std::optional<GmailMessages>& messages,
                                          const std::shared_ptr<CVTAccountShadow>& account,
                                          os::Transaction& transaction);
};

}  // namespace vantor
