#pragma once
#include <memory>
#include <optional>

#include "Core/Operations/CVTDataOperation.h"
#include "GmailMessageLists.h"
#include "Store/Shadows/CVTAccountShadow.h"
#include "Sync/Requests/CVTSearchInfo.h"

namespace vantor {

// Gmail messages split into those the account already stores and those still to be stored.
struct CVTFilterMessagesInfo {
    GmailMessages gmail_messages_to_download;
    GmailMessages gmail_messages_present;
};

// Splits Gmail messages (its own list, or the list the step before fed in) by whether the account holds
// a stored, non-draft record of them, with one attribute query. Changes nothing in the store.
class CVTFilterMessagesDataOperation : public CVTDataOperation<CVTFilterMessagesInfo> {
public:
    std::optional<GmailMessages> gmail_messages;
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::shared_ptr<const CVTSearchInfo> search_info;  // carried for the steps after

    CVTFilterMessagesInfo run(os::Transaction& transaction) override;

    // Repeats (by id; messages without id count as one) are dropped first, keeping the first of each. Throws
    // missing_account of data_error without an account (or one no longer stored) when messages remain,
    // missing_data for rows of an unexpected form.
    static CVTFilterMessagesInfo filter_messages(const std::optional<GmailMessages>& messages,
                                                 const std::shared_ptr<CVTAccountShadow>& account,
                                                 os::Transaction& transaction);
};

}  // namespace vantor
