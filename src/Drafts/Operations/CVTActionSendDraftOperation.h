#pragma once
#include <memory>
#include <optional>

#include "Actions/Run/CVTActionGenericCompleteDataOperation.h"
#include "Actions/Run/CVTActionGenericOperation.h"

namespace vantor {

// Sends a draft: announces it, waits the send delay (a cancel leaves the draft unsent), uploads the draft as
// it is now, sends that Gmail draft, closes the action (stores the last sender, deletes the local draft) and
// refreshes the Inbox, then the Drafts folder. A run after one whose outcome was not heard first asks Gmail
// whether the message already went, and then does not send it again.
class CVTActionSendDraftOperation : public CVTActionGenericOperation {
public:
    // Unset: the services' DraftSendSettings.
    std::optional<double> send_delay_seconds;

    void execute_action(const std::shared_ptr<CVTActionShadow>& shadow) override;
};

// The closing step of a send. On success it stores "pref_last_sender" and deletes the local draft; after a
// failure or a cancel it records the first failure (or the cancel) and keeps the draft.
class CVTAfterSendDataOperation : public CVTActionGenericCompleteDataOperation {
public:
    std::shared_ptr<CVTLocalMessageShadow> draft;
    // The ranking of a reply's addresses, which runs only after the message went: its failure or cancel is its
    // own, so the outcome is read from the steps before it.
    std::weak_ptr<const CVTBaseOperation> ranking;

    CVTActionResult run(os::Transaction& transaction) override;
    Ptr previous_op() const override;
    void complete_action(CVTAction& action, os::Transaction& transaction) override;
    // A send that may have gone (no answer, a server error) or that Gmail turned away for now runs again alone:
    // the next round asks Gmail first and sends only what did not go.
    bool alone_runs_again_after(const std::vector<CVTError>& errors) const override;
};

}  // namespace vantor
