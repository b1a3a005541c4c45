#include "CVTActionDraftCRUDOperation.h"

#include "Actions/Kinds/ActionGmailSteps.h"
#include "Content/Mime/CVTCreateMimeDataOperation.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Operations/CVTComposite.h"
#include "Drafts/Gmail/DraftGmailOperations.h"
#include "Drafts/Gmail/DraftMessageId.h"
#include "Drafts/Operations/ChainFailure.h"
#include "Drafts/Operations/DraftRefreshStep.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Queries/FolderLookup.h"

namespace vantor {

namespace {
// The step that takes the draft a find listed only when it carries the draft's own Message-ID.
std::shared_ptr<CVTDraftMatchGmailOperation> match_step(const std::shared_ptr<CVTLocalMessageShadow>& draft,
                                                        const std::shared_ptr<CVTDraftCRUDGmailOperation>& find) {
    auto match = make_op<CVTDraftMatchGmailOperation>();
    match->account_shadow = draft->sender_shadow;
    match->draft = draft;
    feed(find, match, &CVTDraftMatchGmailOperation::listed);
    return match;
}
}  // namespace

void CVTActionDraftCRUDOperation::execute() {
    if (end_of_chain) return CVTActionGenericOperation::execute();
    // Inside a send: the send stays the action's running operation, the one a cancel reaches.
    execute_action(find_action_shadow());
}

void CVTActionDraftCRUDOperation::execute_action(const std::shared_ptr<CVTActionShadow>& shadow) {
    auto draft = shadow->draft_shadow;
    if (!draft) throw CVTError(draft_error::missing_draft);
    if (skip_if && skip_if()) return finish();
    auto kind = act_force_type ? std::optional(*act_force_type) : action_type_from_raw(shadow->act_type);
    if (!kind) throw CVTError(action_error::cannot_execute_action_operation_mismatch);

    std::vector<CVTBaseOperation::Ptr> steps;
    auto complete = std::make_shared<CVTAfterDraftCRUDDataOperation>(end_of_chain);
    complete->action_shadow = shadow;
    complete->draft = draft;
    complete->draft_delete_local = draft->delete_local;
    complete->action_type = *kind;

    std::shared_ptr<CVTCreateMimeDataOperation> mime;
    if (*kind == cvt_action_type::update_draft) {
        mime = make_op<CVTCreateMimeDataOperation>();
        mime->draft = draft;
        // Gmail keeps only the last upload: one without the files would drop them from the draft there.
        mime->include_attachments = 1;
        steps.push_back(mime);
    }
    if (!(*kind == cvt_action_type::delete_draft && draft->gmail_draft_id.empty())) {
        auto request = make_op<CVTDraftCRUDGmailOperation>();
        request->account_shadow = draft->sender_shadow;
        request->action_type = *kind;
        request->draft = draft;
        if (const auto& progress = shadow->upload_progress_block) {
            request->upload_progress_block = [progress](const std::shared_ptr<GoogleTicket>& ticket, long long sent,
                                                        long long expected) {
                progress(ticket, static_cast<std::uint64_t>(sent), static_cast<std::uint64_t>(expected));
            };
        }
        if (mime) feed(mime, request, &CVTDraftCRUDGmailOperation::mime_data);
        // A create whose answer was lost (a kill, a dropped connection) made a Gmail draft whose id was never
        // stored: looked up by its Message-ID first, it is updated instead of a second one being made.
        if (mime && draft->gmail_draft_id.empty() && searchable_message_id(draft->rfc_message_id)) {
            auto find = make_op<CVTDraftCRUDGmailOperation>();
            find->account_shadow = draft->sender_shadow;
            find->action_type = cvt_action_type::find_draft;
            find->draft = draft;
            auto match = match_step(draft, find);
            feed(match, request, &CVTDraftCRUDGmailOperation::found);
            steps.push_back(find);
            steps.push_back(match);
        }
        steps.push_back(request);
        if (*kind == cvt_action_type::find_draft) {
            auto match = match_step(draft, request);
            feed(match, complete, &CVTAfterDraftCRUDDataOperation::response);
            steps.push_back(match);
        } else {
            feed(request, complete, &CVTAfterDraftCRUDDataOperation::response);
        }
    }
    steps.push_back(complete);
    steps.push_back(folder_refresh_step(folder_type::draft, *draft));

    std::weak_ptr<CVTActionDraftCRUDOperation> weak = std::static_pointer_cast<CVTActionDraftCRUDOperation>(shared_self());
    std::weak_ptr<CVTAfterDraftCRUDDataOperation> closing = complete;
    run_children_then(steps, action_steps, [weak, closing](const std::vector<CVTBaseOperation::Ptr>& finished) {
        auto self = weak.lock();
        if (!self) return;
        auto close = closing.lock();
        auto result = close ? close->typed_result() : std::nullopt;
        if (self->end_of_chain) return self->finish(std::move(result), std::nullopt);
        // Inside a send the failure travels on: the send must not go out with the text Gmail had before. The
        // Drafts refresh (the last step) is no part of the upload.
        for (std::size_t i = 0; i + 1 < finished.size(); ++i) {
            if (auto error = finished[i]->error()) return self->finish(std::nullopt, std::move(error));
            if (finished[i]->is_cancelled()) return self->cancel();
        }
        self->finish(std::move(result), std::nullopt);
    });
}

CVTAfterDraftCRUDDataOperation::CVTAfterDraftCRUDDataOperation(bool end_of_chain) : my_end_of_chain(end_of_chain) {
    // The base constructor could not ask the override.
    ensure_execution = always_runs();
}

CVTActionResult CVTAfterDraftCRUDDataOperation::run(os::Transaction& transaction) { return close_after_chain(*this, transaction); }

void CVTAfterDraftCRUDDataOperation::complete_action(CVTAction&, os::Transaction& transaction) {
    if (!draft) throw CVTError(draft_error::missing_draft);
    auto record = transaction.edit<CVTLocalMessage>(draft->local_message);
    if (!record) throw CVTError(draft_error::missing_draft);

    std::optional<gmail::Draft> answer = gmail_draft;
    if (!answer && response) answer = response->draft;
    if (answer) {
        const auto& message = answer->message;
        record->set_gmailMessageId(message && message->id ? std::optional(message->id->text) : std::nullopt);
        record->set_gmailThreadId(message && message->thread_id ? std::optional(message->thread_id->text) : std::nullopt);
        record->set_draft_gmailMessageId(answer->id);
        draft->gmail_draft_id = record->draft_gmailMessageId().value_or("");
        if (!draft->gmail_draft_id.empty()) record->set_draft_is_online(1);
        if (message) CVTMessageUtility::update_local_draft_from_gmail(record, *message, transaction);
    }
    if (draft_delete_local > 0) {
        auto account = record->account();
        auto drafts = account ? account_folder_of_type(*account, folder_type::draft) : nullptr;
        if (drafts) {
            CVTMessageUtility::remove_folder_from_message(record, drafts, transaction);
        } else {
            CVTMessageUtility::delete_message(record, false, transaction);
        }
    }
}

CVTActionResult CVTAfterDraftCRUDDataOperation::produce_action_result(const std::shared_ptr<CVTActionShadow>& shadow,
                                                                     bool cancelled,
                                                                     const std::optional<std::vector<CVTError>>& errors,
                                                                     os::Transaction& transaction) {
    if (errors && draft) {
        if (auto record = transaction.edit<CVTLocalMessage>(draft->local_message)) {
            CVTMessageUtility::touch_draft_sort_trigger(*record);
            if (draft_delete_local > 0) record->set_local_editing_draft(0);
        }
    }
    // Inside a send the upload is one step of the send: only the send's closing step writes its outcome.
    if (!my_end_of_chain) return CVTActionResult{.success = !errors && !cancelled, .errors = errors, .action_shadow = shadow};
    return CVTActionGenericCompleteDataOperation::produce_action_result(shadow, cancelled, errors, transaction);
}

}  // namespace vantor
