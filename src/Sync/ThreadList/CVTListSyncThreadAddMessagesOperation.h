#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Platform/Google/Resources/GmailMessage.h"
#include "Store/Shadows/CVTFolderShadow.h"

namespace vantor {

class CVTAccount;
class CVTMessage;

using CVTMessageList = std::vector<std::shared_ptr<CVTMessage>>;
using GmailMessageList = std::vector<gmail::Message>;

// Downloads Gmail messages that are not stored yet in full and stores them, messages_bunch to a batch
// request and a transaction, bunch after bunch: the bunches stored before a failure stay stored. Only the
// ids of the given messages are read. The result is every message record created or updated, in order.
class CVTListSyncThreadAddMessagesOperation : public CVTOperation<CVTMessageList> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::optional<GmailMessageList> gmail_messages;  // given or fed in
    std::size_t messages_bunch = 10;
    std::string format = "full";

    void execute() override;
};

// One bunch: its batch request, then its parsing.
class CVTListSyncThreadAddMessagesBunchOperation : public CVTOperation<CVTMessageList> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::optional<GmailMessageList> gmail_messages;
    std::string format = "full";

    void execute() override;
};

// users.messages.get of every id in one batch request; one message's failure fails only that item.
class CVTListSyncThreadGetMessagesGmailOperation : public CVTQueryServiceConnGmailOperation<BatchResult> {
public:
    std::optional<std::vector<std::string>> messages_id;  // else the ids of the list fed in
    std::optional<GmailMessageList> gmail_messages;
    std::string format = "full";

    GoogleQuery build_query() override;
};

// Turns the messages (given, else the batch result or list the step before fed in) into records in one
// transaction.
class CVTListSyncThreadParseMessagesOperation : public CVTDataOperation<CVTMessageList> {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::optional<GmailMessageList> gmail_messages;
    std::optional<std::variant<BatchResult, GmailMessageList>> fetched;

    CVTMessageList run(os::Transaction& transaction) override;

    // A message that cannot be made is logged and skipped.
    static CVTMessageList create_messages(const GmailMessageList& messages, const std::shared_ptr<CVTAccount>& account,
                                          os::Transaction& transaction);
};

}  // namespace vantor
