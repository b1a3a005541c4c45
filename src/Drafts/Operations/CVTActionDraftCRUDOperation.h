#pragma once
#include <functional>
#include <memory>
#include <optional>

#include "Actions/Run/CVTActionGenericCompleteDataOperation.h"
#include "Actions/Run/CVTActionGenericOperation.h"
#include "Actions/Vocabulary/CVTActionType.h"
#include "Platform/Google/Resources/GmailPages.h"

namespace vantor {

// Runs a draft action: the MIME message (update), one request of the drafts family, the write-back of the Gmail
// ids and the refresh of the account's Drafts folder. Inside a send (end_of_chain false) it closes nothing on
// the action: it finishes with the first failure of its steps, so that nothing after it sends an older text.
class CVTActionDraftCRUDOperation : public CVTActionGenericOperation {
public:
    std::optional<cvt_action_type> act_force_type;
    bool end_of_chain = true;
    // Asked when it starts: true skips every step (the send found its message already sent).
    std::function<bool()> skip_if;

    void execute() override;
    void execute_action(const std::shared_ptr<CVTActionShadow>& shadow) override;
};

// Writes what Gmail answered into the stored draft: its Gmail ids and online flag, the ids, snippet and size
// of its message; takes it out of the Drafts folder when the draft reference asks for it. It closes the action
// only at the end of a chain.
class CVTAfterDraftCRUDDataOperation : public CVTActionGenericCompleteDataOperation {
public:
    explicit CVTAfterDraftCRUDDataOperation(bool end_of_chain);

    const bool my_end_of_chain;
    std::shared_ptr<CVTLocalMessageShadow> draft;
    std::optional<gmail::Draft> gmail_draft;
    std::optional<gmail::DraftReply> response;  // fed by the request step
    std::int16_t draft_delete_local = 0;
    cvt_action_type action_type = cvt_action_type::update_draft;

    bool always_runs() const override { return my_end_of_chain; }
    CVTActionResult run(os::Transaction& transaction) override;
    void complete_action(CVTAction& action, os::Transaction& transaction) override;
    CVTActionResult produce_action_result(const std::shared_ptr<CVTActionShadow>& shadow, bool cancelled,
                                          const std::optional<std::vector<CVTError>>& errors,
                                          os::Transaction& transaction) override;

protected:
    // Inside a send nothing was stored on the action: its hearers wait for the send's own closing step.
    void will_finish(const std::optional<CVTActionResult>& value, const std::optional<CVTError>& error) override {
        if (my_end_of_chain) CVTActionGenericCompleteDataOperation::will_finish(value, error);
    }
};

}  // namespace vantor
