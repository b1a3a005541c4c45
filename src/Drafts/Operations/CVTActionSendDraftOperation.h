#pragma once
#include <memory>
#include <optional>

#include "Actions/Run/CVTActionGenericCompleteDataOperation.h"
#include "Actions/Run/CVTActionGenericOperation.h"

namespace vantor {

// Sends a draft: announces it, waits the send delay (a cancel leaves the draft unsent), uploads the draft as
// it is now, sends that Gmail draft, closes the action (stores the last sender, deletes the local draft),
// stores the sent message's conversation as Gmail now has it (the open lists show it at once), and refreshes
// the Inbox, the Drafts folder and Sent; storing the sent message ranks its recipients as written to. A run
// after one whose outcome was not heard first asks Gmail whether the message already went, and then does not
// send it again.
// Once drafts.send has been asked the send can no longer be cancelled: a cancel then is refused (logged), and
// whatever Gmail answers is the send's outcome.
class CVTActionSendDraftOperation : public CVTActionGenericOperation {
public:
    // What the steps of one run share: the outcome check's finding and who came first, drafts.send or a cancel.
    struct RunState;

    CVTActionSendDraftOperation();

    // Unset: the services' DraftSendSettings.
    std::optional<double> send_delay_seconds;

    void execute_action(const std::shared_ptr<CVTActionShadow>& shadow) override;
    void cancel_with_finish(bool finish) override;

private:
    const std::shared_ptr<RunState> state_;
};

// The closing step of a send. On success it stores "pref_last_sender" and deletes the local draft; after a
// failure or a cancel it records the first failure (or the cancel) and keeps the draft.
class CVTAfterSendDataOperation : public CVTActionGenericCompleteDataOperation {
public:
    std::shared_ptr<CVTLocalMessageShadow> draft;

    CVTActionResult run(os::Transaction& transaction) override;
    void complete_action(CVTAction& action, os::Transaction& transaction) override;
    // A cancelled send also cancels what its group does after it (the archive of a send and archive), which
    // the run stopped: those records never run and show the rows they hid again.
    CVTActionResult produce_action_result(const std::shared_ptr<CVTActionShadow>& shadow, bool cancelled,
                                          const std::optional<std::vector<CVTError>>& errors,
                                          os::Transaction& transaction) override;
    // A send that may have gone (no answer, a server error) or that Gmail turned away for now runs again alone:
    // the next round asks Gmail first and sends only what did not go.
    bool alone_runs_again_after(const std::vector<CVTError>& errors) const override;
};

}  // namespace vantor
