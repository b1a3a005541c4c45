/*
 * Builds the Gmail requests that find, read, store, delete and send a draft, and works out what
 * became of a send with an unknown outcome. The build_query methods check the draft first and
 * throw before a request is formed. A draft without a stored Gmail id is traced by its Message-ID:
 * a list request feeds the match operation, which accepts the first listed draft only when its
 * header agrees. CVTSendOutcomeGmailOperation runs that pair, or asks for the stored id directly,
 * and combines the answer with a search of the sent messages.
 */
#include "DraftGmailOperations.h"

#include "Core/Operations/CVTComposite.h"
#include "Drafts/Gmail/DraftMessageId.h"
#include "Platform/Google/GmailRequests.h"

namespace vantor {

namespace {
// The returned reference points into the shadow, so it holds only while the caller's shared
// pointer keeps that alive.
const CVTLocalMessageShadow& require_draft(const std::shared_ptr<CVTLocalMessageShadow>& draft) {
    if (!draft) throw CVTError(draft_error::missing_draft);
    return *draft;
}

const std::string& require_gmail_id(const CVTLocalMessageShadow& draft) {
    if (draft.gmail_draft_id.empty()) throw CVTError(draft_error::missing_gmail_draft);
    return draft.gmail_draft_id;
}

std::string message_id_query(const CVTLocalMessageShadow& draft) {
    auto id = searchable_message_id(draft.rfc_message_id);
    // Throwing here prevents a search without a usable id, whose hits would say nothing about this
    // draft.
    if (!id) throw CVTError(data_error::missing_messageid);
    return "rfc822msgid:" + *id;
}

// Gmail threads a draft into the conversation it answers; a new message or a forward starts its own.
std::optional<std::string> reply_thread_id(const CVTLocalMessageShadow& draft) {
    // The type is tested before the answered message, so a forward gets no thread id even when
    // reply_message_shadow is set.
    if (draft.c_type != composer_type::reply && draft.c_type != composer_type::reply_all) return std::nullopt;
    const auto& answered = draft.reply_message_shadow;
    // A gap anywhere in this chain means no thread id; the draft is then stored outside the
    // conversation instead of failing.
    if (!answered || !answered->thread || answered->thread->gmail_thread_id.empty()) return std::nullopt;
    return answered->thread->gmail_thread_id;
}

bool is_not_found(const std::optional<CVTError>& error) {
    // The domain is compared as well, since 404 means "not found" only among HTTP codes.
    return error && error->is_domain(error_domain::http) && error->code() == 404;
}

// drafts.get of the draft's Gmail id; gone (404) is an answer, not a failure. No Gmail id: nothing to ask.
class DraftStillThereGmailOperation : public CVTQueryServiceConnGmailOperation<gmail::DraftReply> {
public:
    std::shared_ptr<CVTLocalMessageShadow> draft;

    GoogleQuery build_query() override {
        const auto& d = require_draft(draft);
        if (d.gmail_draft_id.empty()) throw CVTError(gmail_error::skip_execute_query);
        // Only the draft's existence matters here, so the smallest format is enough.
        return gmail::drafts_get(d.gmail_draft_id, "minimal");
    }
    void finish_with_response(std::optional<gmail::DraftReply> response, std::optional<CVTError> error) override {
        // The empty reply carries no draft, which the outcome reads as draft_exists false. Passing
        // the 404 on as an error would fail the step instead.
        if (is_not_found(error)) return finish(gmail::DraftReply{}, std::nullopt);
        CVTQueryServiceConnGmailOperation::finish_with_response(std::move(response), std::move(error));
    }
};

// The sent messages that carry the draft's Message-ID.
class SentWithMessageIdGmailOperation : public CVTQueryServiceConnGmailOperation<gmail::MessagePage> {
public:
    std::shared_ptr<CVTLocalMessageShadow> draft;

    GoogleQuery build_query() override {
        gmail::ListOptions options;
        // The draft itself carries the same Message-ID; "in:sent" keeps it from being counted as a
        // sent message.
        options.q = message_id_query(require_draft(draft)) + " in:sent";
        return gmail::messages_list(options);
    }
};
}  // namespace

GoogleQuery CVTDraftCRUDGmailOperation::build_query() {
    const auto& d = require_draft(draft);
    using enum cvt_action_type;
    switch (action_type) {
        case find_draft: return gmail::drafts_list(message_id_query(d));
        case get_draft: return gmail::drafts_get(require_gmail_id(d));
        case update_draft: {
            if (!mime_data || mime_data->empty()) throw CVTError(draft_error::missing_mime);
            // The stored id wins, then the id of a found draft, and only without both is a draft
            // created. With an empty stored id and a found id "r7", "r7" is updated.
            auto id = d.gmail_draft_id;
            if (id.empty() && found && found->draft) id = found->draft->id;
            if (id.empty()) return gmail::drafts_create(*mime_data, reply_thread_id(d));
            // An update replaces the draft's message, so the thread id goes along again to keep a
            // reply in its conversation.
            return gmail::drafts_update(id, *mime_data, reply_thread_id(d));
        }
        case delete_draft: return gmail::drafts_delete(require_gmail_id(d));
        default: throw CVTError(gmail_error::no_query);
    }
}

GoogleQuery CVTDraftMatchGmailOperation::build_query() {
    // Called for its exception alone: finish_with_response later dereferences draft without a
    // check of its own.
    require_draft(draft);
    if (!listed || !listed->page || listed->page->drafts.empty()) throw CVTError(gmail_error::skip_execute_query);
    // The "metadata" format brings the headers, which the Message-ID comparison needs, without the
    // body.
    return gmail::drafts_get(listed->page->drafts.front().id, "metadata");
}

void CVTDraftMatchGmailOperation::finish_with_response(std::optional<gmail::DraftReply> response,
                                                       std::optional<CVTError> error) {
    // An error is passed on, while a reply without a draft ends as an empty result with no error.
    if (error || !response || !response->draft) return finish(std::nullopt, std::move(error));
    const auto& message = response->draft->message;
    auto header = message && message->payload ? message->payload->header("Message-ID") : std::nullopt;
    // A missing or different Message-ID is not a failure: the result is empty, as if no draft had
    // been listed.
    if (!header || !same_message_id(*header, draft->rfc_message_id)) return finish(std::nullopt, std::nullopt);
    finish(std::move(response), std::nullopt);
}

GoogleQuery CVTSendDraftGmailOperation::build_query() {
    return gmail::drafts_send(require_gmail_id(require_draft(draft)));
}

void CVTSendOutcomeGmailOperation::execute() {
    // Both branches below need this search, because a draft that is gone does not by itself prove
    // that it was sent.
    auto sent = make_op<SentWithMessageIdGmailOperation>();
    sent->draft = draft;
    sent->account_shadow = account_shadow;
    if (require_draft(draft).gmail_draft_id.empty()) {
        // A create whose answer was lost made a Gmail draft whose id was never stored: found by its Message-ID,
        // it is updated and sent instead of a second one being made.
        auto find = make_op<CVTDraftCRUDGmailOperation>();
        find->action_type = cvt_action_type::find_draft;
        find->draft = draft;
        find->account_shadow = account_shadow;
        auto match = make_op<CVTDraftMatchGmailOperation>();
        match->draft = draft;
        match->account_shadow = account_shadow;
        // The list result must reach match before it builds its query; with listed unset, match
        // would skip its request.
        feed(find, match, &CVTDraftMatchGmailOperation::listed);
        // The callback's parameters follow the order of the operations passed last: find, match,
        // sent. The raw list stays unnamed, since only a draft confirmed by match counts as
        // existing.
        run_steps(*this, ChildrenRules::one_level(), [](std::optional<gmail::DraftReply>, std::optional<gmail::DraftReply> found,
                                                        std::optional<gmail::MessagePage> page) {
            bool exists = found && found->draft.has_value();
            return std::optional<CVTSendOutcome>(CVTSendOutcome{
                .draft_exists = exists,
                .sent = page && page->size() > 0,
                .found_draft_id = exists ? found->draft->id : std::string(),
            });
        }, find, match, sent);
        return;
    }
    auto still_there = make_op<DraftStillThereGmailOperation>();
    still_there->draft = draft;
    still_there->account_shadow = account_shadow;
    // A 404 together with one sent message gives draft_exists false and sent true; a draft still
    // there with an empty page gives the reverse. found_draft_id stays empty because the draft
    // already has its stored id.
    run_steps(*this, ChildrenRules::one_level(), [](std::optional<gmail::DraftReply> draft_reply,
                                                    std::optional<gmail::MessagePage> page) {
        return std::optional<CVTSendOutcome>(CVTSendOutcome{
            .draft_exists = draft_reply && draft_reply->draft.has_value(),
            .sent = page && page->size() > 0,
            .found_draft_id = {},
        });
    }, still_there, sent);
}

}  // namespace vantor
