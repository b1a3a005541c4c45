#include "CVTActionSendDraftOperation.h"

#include <atomic>
#include <mutex>

#include "Actions/Kinds/ActionGmailSteps.h"
#include "Actions/Retry/CVTActionRetryRule.h"
#include "Actions/Utility/CVTActionNotice.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Operations/CVTComposite.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Core/Singletons/Log.h"
#include "Drafts/DraftPreferences.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Drafts/Gmail/DraftGmailOperations.h"
#include "Drafts/Operations/CVTActionDraftCRUDOperation.h"
#include "Drafts/Operations/ChainFailure.h"
#include "Drafts/Operations/DraftRefreshStep.h"
#include "Drafts/Operations/DraftSendSettings.h"
#include "Drafts/Operations/SentThreadStep.h"
#include "Platform/Foundation/ObjectNotifications.h"
#include "Platform/Google/GoogleError.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {
void post(const char* name, const std::shared_ptr<CVTActionShadow>& shadow) {
    ObjectNotifications<CVTActionShadow>::default_center().post(name, shadow);
}

// A run after one that may have reached drafts.send: an earlier run was cut off (the reset made it failed),
// failed, or is being retried.
bool outcome_may_be_unknown(const CVTActionShadow& shadow) {
    return shadow.act_run_state != static_cast<std::int16_t>(cvt_action_run_state::created);
}

}  // namespace

struct CVTActionSendDraftOperation::RunState {
    // What the outcome check found, read by the steps after it.
    std::atomic<bool> already_sent{false};

    // drafts.send claims the send unless a cancel came first; a cancel stops it unless drafts.send came first.
    bool claim_send() {
        std::lock_guard lock(mutex);
        if (cancelled) return false;
        asked = true;
        return true;
    }
    bool claim_cancel() {
        std::lock_guard lock(mutex);
        if (asked) return false;
        cancelled = true;
        return true;
    }

private:
    std::mutex mutex;
    bool asked = false;
    bool cancelled = false;
};

namespace {
// drafts.send, unless the message already went or a cancel came first; the end of sending is announced after
// a send that went.
class SendStepGmailOperation : public CVTSendDraftGmailOperation {
public:
    std::shared_ptr<CVTActionSendDraftOperation::RunState> state;
    std::shared_ptr<CVTActionShadow> shadow;

    GoogleQuery build_query() override {
        if (state->already_sent) throw CVTError(gmail_error::skip_execute_query);
        if (!state->claim_send()) {
            // The send is being cancelled: this step ends cancelled too, so the closing step records the cancel.
            cancel();
            throw CVTError(gmail_error::skip_execute_query);
        }
        auto query = CVTSendDraftGmailOperation::build_query();
        post(CVTComposerProxyMessageUtility::send_asked_noty, shadow);
        return query;
    }
};
}  // namespace

CVTActionSendDraftOperation::CVTActionSendDraftOperation() : state_(std::make_shared<RunState>()) {}

void CVTActionSendDraftOperation::cancel_with_finish(bool finish) {
    if (!state_->claim_cancel()) {
        log_warn("send_draft cannot be cancelled once drafts.send is asked " + log_prefix());
        return;
    }
    CVTActionGenericOperation::cancel_with_finish(finish);
}

void CVTActionSendDraftOperation::execute_action(const std::shared_ptr<CVTActionShadow>& shadow) {
    auto draft = shadow->draft_shadow;
    if (!draft) throw CVTError(draft_error::missing_draft);

    std::vector<CVTBaseOperation::Ptr> steps;
    auto delay = make_op<CVTDelayOperation>();
    delay->seconds = send_delay_seconds.value_or(Services::current().hooks<DraftSendSettings>().send_delay_seconds.load());
    // Announced as the delay starts: a cancel it leads to finds the steps in place.
    delay->input_block = [shadow](const CVTBaseOperation::Ptr&) {
        post(CVTComposerProxyMessageUtility::start_send_delay_noty, shadow);
    };
    delay->complete_block = [shadow](const CVTBaseOperation::Ptr& op) {
        if (!op->is_cancelled()) post(CVTComposerProxyMessageUtility::start_sending_noty, shadow);
    };
    steps.push_back(delay);

    auto state = state_;
    if (outcome_may_be_unknown(*shadow)) {
        auto check = make_op<CVTSendOutcomeGmailOperation>();
        check->draft = draft;
        check->account_shadow = draft->sender_shadow;
        check->complete_block = [state, draft](const CVTBaseOperation::Ptr& op) {
            auto outcome = std::static_pointer_cast<CVTSendOutcomeGmailOperation>(op)->typed_result();
            if (!outcome) return;  // failed: the steps after it do not run
            state->already_sent = outcome->sent;
            if (!outcome->found_draft_id.empty()) draft->gmail_draft_id = outcome->found_draft_id;
            // Gone and not sent: the upload makes the Gmail draft again.
            if (!outcome->sent && !outcome->draft_exists) draft->gmail_draft_id.clear();
        };
        steps.push_back(check);
    }

    auto upload = make_op<CVTActionDraftCRUDOperation>();
    upload->action_shadow = shadow;
    upload->act_force_type = cvt_action_type::update_draft;
    upload->end_of_chain = false;
    upload->skip_if = [state] { return state->already_sent.load(); };
    make_chained(*upload);
    steps.push_back(upload);

    auto send = make_op<SendStepGmailOperation>();
    send->draft = draft;
    send->account_shadow = draft->sender_shadow;
    send->state = state;
    send->shadow = shadow;
    send->complete_block = [shadow](const CVTBaseOperation::Ptr& op) {
        if (!op->error() && !op->is_cancelled() && op->result()) post(CVTComposerProxyMessageUtility::end_sending_noty, shadow);
    };
    steps.push_back(send);

    auto complete = make_op<CVTAfterSendDataOperation>();
    complete->action_shadow = shadow;
    complete->draft = draft;
    // The banner goes however the send ended: sent, failed or cancelled.
    complete->complete_block = [shadow](const CVTBaseOperation::Ptr&) {
        post(CVTComposerProxyMessageUtility::end_sending_noty, shadow);
    };
    steps.push_back(complete);
    steps.push_back(sent_thread_step(send));
    steps.push_back(folder_refresh_step(folder_type::inbox, *draft));
    steps.push_back(folder_refresh_step(folder_type::draft, *draft));
    // Storing the sent message lists it in Sent and All Mail as soon as the send is done, and ranks its
    // recipients as written to.
    steps.push_back(folder_refresh_step(folder_type::sent, *draft));

    std::weak_ptr<CVTAfterSendDataOperation> closing = complete;
    run_steps(*this, action_steps, [closing]() -> std::optional<CVTActionResult> {
        auto close = closing.lock();
        return close ? close->typed_result() : std::nullopt;
    }, steps);
}

CVTActionResult CVTAfterSendDataOperation::run(os::Transaction& transaction) { return close_after_chain(*this, transaction); }

void CVTAfterSendDataOperation::complete_action(CVTAction&, os::Transaction& transaction) {
    if (!draft) throw CVTError(draft_error::missing_draft);
    auto record = transaction.edit<CVTLocalMessage>(draft->local_message);
    if (!record) throw CVTError(draft_error::missing_draft);
    if (draft->sender_shadow && !draft->sender_shadow->mail.empty()) {
        // Only once the send is stored as done.
        transaction.after_commit([mail = draft->sender_shadow->mail] {
            CVTPreferenceData::shared().set_value(draft_preferences::last_sender, mail);
        });
    }
    CVTMessageUtility::delete_message(record, false, transaction);
}

CVTActionResult CVTAfterSendDataOperation::produce_action_result(const std::shared_ptr<CVTActionShadow>& shadow,
                                                                 bool cancelled,
                                                                 const std::optional<std::vector<CVTError>>& errors,
                                                                 os::Transaction& transaction) {
    auto result = CVTActionGenericCompleteDataOperation::produce_action_result(shadow, cancelled, errors, transaction);
    // The composer has closed: a send that will not be tried again by itself is told in the window in front.
    if (!cancelled && errors && !errors->empty() && !alone_runs_again_after(*errors)) {
        std::string subject = draft ? draft->subject : std::string();
        auto text = format_text("The message \u201c%s\u201d was not sent and stays in Drafts: %s",
                                {subject, localized(errors->front().localized_description())});
        transaction.after_commit([text] { tell_user(text); });
    }
    auto record = cancelled && shadow ? transaction.edit<CVTAction>(shadow->action) : nullptr;
    auto group = record ? record->parent_action() : nullptr;
    if (!group) return result;
    for (const auto& member : group->sub_actions()) {
        if (member->action_run_state() == static_cast<std::int16_t>(cvt_action_run_state::done)) continue;
        member->set_action_run_state(static_cast<std::int16_t>(cvt_action_run_state::canceled));
        give_up_action(*member);
    }
    group->set_action_run_state(static_cast<std::int16_t>(cvt_action_run_state::canceled));
    group->set_action_no_run(1);
    return result;
}

bool CVTAfterSendDataOperation::alone_runs_again_after(const std::vector<CVTError>& errors) const {
    if (errors.empty()) return false;
    GoogleError failure(errors.front());
    return !failure.is_cancelled() && (failure.is_transport() || failure.is_retryable_status());
}

}  // namespace vantor
