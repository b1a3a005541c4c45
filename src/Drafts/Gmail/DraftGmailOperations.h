#pragma once
// The Gmail calls of the drafts family (users.drafts list, get, create, update, delete and send, user "me")
// and the two questions a send asks after an unknown outcome.
#include <memory>
#include <optional>
#include <string>

#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"
#include "Actions/Vocabulary/CVTActionType.h"
#include "Platform/Google/Resources/GmailPages.h"
#include "Store/Shadows/CVTLocalMessageShadow.h"

namespace vantor {

// One request of the drafts family for the draft, by kind: find_draft lists by its Message-ID, get_draft
// reads, update_draft creates (no Gmail id yet, and none found) or replaces it with the MIME bytes,
// delete_draft deletes.
// Throws draft_error missing_draft, missing_mime, missing_gmail_draft, data_error missing_messageid for a
// Message-ID a search cannot carry, and gmail_error no_query for any other kind.
class CVTDraftCRUDGmailOperation : public CVTQueryServiceConnGmailOperation<gmail::DraftReply> {
public:
    std::shared_ptr<CVTLocalMessageShadow> draft;
    std::optional<std::string> mime_data;
    // For an update without a Gmail id: the draft an earlier upload made with the same Message-ID, whose
    // answer never came back; updated instead of a second one being made.
    std::optional<gmail::DraftReply> found;
    cvt_action_type action_type = cvt_action_type::update_draft;

    GoogleQuery build_query() override;
};

// Reads the first draft a find listed and gives it only when its message carries the draft's own
// Message-ID: a search term matches loosely, and a wrong draft would be updated, sent or deleted in its place.
// Without a listed draft it sends nothing and gives nothing.
class CVTDraftMatchGmailOperation : public CVTQueryServiceConnGmailOperation<gmail::DraftReply> {
public:
    std::shared_ptr<CVTLocalMessageShadow> draft;
    std::optional<gmail::DraftReply> listed;

    GoogleQuery build_query() override;
    void finish_with_response(std::optional<gmail::DraftReply> response, std::optional<CVTError> error) override;
};

// users.drafts.send of the draft's stored Gmail id, nothing else: the text sent is the one the upload just
// before it stored. Throws draft_error missing_draft and missing_gmail_draft.
class CVTSendDraftGmailOperation : public CVTQueryServiceConnGmailOperation<gmail::Message> {
public:
    std::shared_ptr<CVTLocalMessageShadow> draft;
    std::optional<std::string> mime_data;
    cvt_action_type action_type = cvt_action_type::update_draft;

    GoogleQuery build_query() override;
};

// What Gmail knows of a send whose outcome was not heard: whether the draft is still there and whether a
// sent message carries its Message-ID.
struct CVTSendOutcome {
    bool draft_exists = false;
    bool sent = false;
    std::string found_draft_id;  // a draft held without its Gmail id, found by its Message-ID
};

// Asks both questions for the draft: users.drafts.get of its Gmail id (a 404 says it is gone), or without one
// users.drafts.list with "rfc822msgid:" and the match of the draft found, then users.messages.list with
// "rfc822msgid:" and "in:sent". Any other failure fails the step, so a send whose
// outcome stays unknown is not sent again.
class CVTSendOutcomeGmailOperation : public CVTOperation<CVTSendOutcome> {
public:
    std::shared_ptr<CVTLocalMessageShadow> draft;
    std::shared_ptr<CVTAccountShadow> account_shadow;

    void execute() override;
};

}  // namespace vantor
