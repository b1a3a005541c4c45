/*
 * Builds the local draft records that a composer edits. create_local_draft chooses the path: an
 * editor request reuses a local draft or converts a stored message through local_copy_of_message,
 * and any other type goes to create_local_message, which assembles the draft step by step.
 * create_sender_draft makes a further draft for a different sender from the open composer's model.
 * The steps depend on order, because threading, Message-ID, recipients and HTML are derived from
 * the sender and the answered message. Failures are thrown, and records created before a throw are
 * not removed here.
 */
#include "CVTDraftUtility.h"

#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Content/Attachments/CVTAttachmentUtility.h"
#include "Content/Mime/CVTMimeMessageIdUtility.h"
#include "Content/Parsing/CVTAddressUtility.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Errors/CVTError.h"
#include "Core/Singletons/Log.h"
#include "Core/Utilities/StringHelpers.h"
#include "Drafts/Create/CVTDraftRecipientUtility.h"
#include "Drafts/Folder/ComposerFiles.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Drafts/Html/CVTDraftHtmlUtility.h"
#include "Drafts/Signatures/CVTSignatureUtility.h"
#include "Platform/ObjectStore/Uuid.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAlias.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalAttachment.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessageId.h"
#include "Store/Model/CVTSignature.h"
#include "Store/Model/CVTThread.h"
#include "Store/Queries/CVTAccountQueryUtility.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace vantor {

namespace {

// Narrows an enum to 16 bits without a range check, for the draft's composer type, style and
// status.
std::int16_t raw(auto value) { return static_cast<std::int16_t>(value); }

// An absent id gives null without touching the store. The caller decides what that means: a
// missing folder is an error, a missing reply message is not.
template <class T>
std::shared_ptr<T> fetched(const std::optional<os::ObjectID>& id, os::Transaction& t) {
    return id ? t.fetch_existing<T>(*id) : nullptr;
}

// The thread, its ids and the Message-ID of a new draft; the draft's folder on disk.
void attach_and_identify(const std::shared_ptr<CVTLocalMessage>& draft, const std::shared_ptr<CVTAccount>& sender,
                         os::Transaction& t) {
    auto [thread, created] = CVTThreadUtility::attach_message_to_thread(sender, draft, t);
    (void)created;
    // For a reply the draft already carries the answered message's thread and ids. A thread found
    // here overwrites them, while a null one leaves them in place.
    if (thread) {
        draft->set_thread(thread);
        draft->set_gmailThreadId(thread->gmailThreadId());
        draft->set_threadId(thread->threadId());
    }
    auto mail = sender->mail();
    // The Message-ID is generated from the sender's mail, so a sender without one cannot get a
    // draft.
    if (!mail || mail->empty()) throw CVTError(draft_error::missing_sender_mail);
    std::string id = CVTMimeMessageIdUtility::generate_message_id(*mail);
    // Ids are looked up and stored without angle brackets, so <x@host> becomes x@host. The
    // brackets must go before the lookup, or it would search for a different text than the one
    // saved.
    std::erase(id, '<');
    std::erase(id, '>');
    auto record = CVTMessageUtility::find_message_id(id, t);
    if (!record) {
        record = t.create<CVTMessageId>();
        record->set_messageId(id);
    }
    draft->set_messageId(record);
}

// The Gmail id field gets a fresh UUID text as a local placeholder. local_copy_of_message does not
// use this function, because its draft has to keep the Gmail id of the message it replaces.
std::shared_ptr<CVTLocalMessage> new_draft_record(os::Transaction& t) {
    auto draft = t.create<CVTLocalMessage>();
    draft->set_local_draft(1);
    draft->set_local_editing_draft(1);
    draft->set_gmailMessageId(os::make_uuid_text());
    draft->set_messageType(1);
    return draft;
}

// Copies the answered or edited message's downloaded attachments into the draft; replies only its inline ones.
void carry_attachments(const std::shared_ptr<CVTLocalMessage>& draft, const CVTMessage& source, bool inline_only,
                       os::Transaction& t) {
    for (auto& a : CVTMessageUtility::message_attachments(source, attachment_type_filter::all, 0)) {
        // An attachment that is not downloaded is left out of the draft without an error, as is
        // one whose stored file is not found below.
        if (a->downloaded() != 1) continue;
        // With a downloaded inline logo and a downloaded external PDF, a reply carries just the
        // logo, while a forward or an edited message carries both.
        if (inline_only && a->external() == 1) continue;
        auto path = stored_attachment_file(*a, "draft migrating internal attachment ");
        if (!path) continue;
        // The flag passed here is the reverse of external: whatever is not marked 1 is copied as
        // internal.
        auto copy = CVTAttachmentUtility::create_local_attachment(draft, a->external() != 1, a->contentId().value_or(""),
                                                                  a->size(), composer_file_name(a->name().value_or("")), *path, t);
        draft->add_to_attachments(copy);
    }
}

}  // namespace

// A null bag is allowed and gives a custom composer with the default style and status, no
// recipients and no files.
CVTComposerInfo CVTComposerInfo::init_custom(std::optional<os::ObjectID> folder, const CVTComposerInfoBag* bag) {
    CVTComposerInfo info;
    info.selected_folder = folder;
    info.type = composer_type::custom;
    if (bag) {
        info.to = bag->ci_to;
        info.cc = bag->ci_cc;
        info.bcc = bag->ci_bcc;
        info.attachments = bag->ci_attachments;
        info.custom_html = bag->custom_html;
        info.custom_subject = bag->custom_subject;
    }
    return info;
}

namespace {
// The HTML a draft opens with in the editor: its own text and HTML by the editor's rules.
std::string editor_html(const CVTLocalMessage& draft, const CVTComposerInfo& info) {
    // Works on the draft's own content, unlike create_local_message, which hands the answered
    // message's text and HTML to the same builder. The draft's sender must be set before this
    // call.
    auto bag = CVTComposerContentBag::init_sender(draft.sender(), draft.signature());
    bag.composer_typex = info.type;
    bag.composer_stylex = info.style;
    bag.text = draft.text();
    bag.html = draft.html();
    bag.reply_message = draft.replyMessage();
    return CVTDraftHtmlUtility::draft_html(bag);
}
}  // namespace

std::shared_ptr<CVTLocalMessage> CVTDraftUtility::create_local_draft(const CVTComposerInfo& info,
                                                                     os::Transaction& t) {
    std::shared_ptr<CVTLocalMessage> draft;
    if (info.type == composer_type::editor) {
        auto editing = fetched<CVTMessage>(info.editing_message, t);
        if (!editing) throw CVTError(draft_error::missing_draft);
        if (auto local = local_draft_of(editing)) {
            draft = local;
            // A draft that is already local is edited in place. Its type changes to editor, but
            // its stored style and status are kept; the converted copy below takes both from info.
            draft->set_composerType(raw(composer_type::editor));
            if (!draft->sender()) throw CVTError(draft_error::missing_sender_account);
            // The HTML is written only when the editor's rules changed it, so reopening an
            // unchanged draft does not modify the record. A draft with no HTML at all compares
            // unequal even to an empty result.
            if (auto html = editor_html(*draft, info); html != draft->html()) draft->set_html(html);
        } else {
            // This also deletes the original message, so the code after it must work with draft
            // and no longer with editing.
            draft = local_copy_of_message(editing, t);
            if (!draft) throw CVTError(draft_error::missing_draft);
            // A plain-text draft from Gmail has no HTML: the editor gets its text as HTML, or it would open empty
            // and its first save would write the empty page over the text.
            if (draft->html().value_or("").empty() && !draft->text().value_or("").empty())
                draft->set_html(editor_html(*draft, info));
            draft->set_composerType(raw(info.type));
            draft->set_composerStyle(raw(info.style));
            draft->set_composerStatus(raw(info.status));
        }
    } else {
        draft = create_local_message(info, t);
    }
    // A draft opened again keeps its date until a save: opening it changes nothing the user sees.
    return draft;
}

std::shared_ptr<CVTLocalMessage> CVTDraftUtility::create_local_message(const CVTComposerInfo& info,
                                                                       os::Transaction& t) {
    // A reply without a reply_message id is still created, but with no references, no recipients
    // and no carried attachments. The selected folder, in contrast, is required, because its
    // account supplies the Drafts folder.
    auto answered = fetched<CVTMessage>(info.reply_message, t);
    auto folder = fetched<CVTFolder>(info.selected_folder, t);
    if (!folder) throw CVTError(draft_error::missing_selected_folder);
    auto folder_account = folder->account();
    if (!folder_account) throw CVTError(draft_error::missing_selected_folder_account);

    auto draft = new_draft_record(t);
    draft->set_replyMessage(answered);
    draft->set_composerType(raw(info.type));
    draft->set_composerStyle(raw(info.style));
    draft->set_composerStatus(raw(info.status));
    auto drafts = CVTAccountUtility::folder_of_type(*folder_account, raw_value(folder_type::draft));
    if (!drafts) throw CVTError(draft_error::missing_draft_folder);
    draft->add_to_folders(drafts);

    // Unified accounts, aliases and disabled accounts are kept out of the candidates offered to
    // sender_account.
    auto candidates = t.fetch_all<CVTAccount>(CVTAccountQueryUtility::accounts_query(
        {.type = account_type::none, .unified = unified_account::excluded, .state = account_state::enabled,
         .aliases = account_aliases::excluded}));
    auto sender = sender_account(info.type, candidates, folder.get(), answered.get());
    if (!sender) throw CVTError(draft_error::missing_sender_account);
    draft->set_signature(CVTSignatureUtility::default_signature(*sender));
    // Account and sender are the same record here; create_sender_draft sets them apart when the
    // sender is an alias.
    draft->set_account(sender);
    draft->set_sender(sender);
    draft->set_date(std::chrono::system_clock::now());
    CVTPathUtility::message_folder(*draft, true);

    const bool reply = info.type == composer_type::reply || info.type == composer_type::reply_all;
    if (reply && answered) {
        draft->set_gmailThreadId(answered->gmailThreadId());
        draft->set_threadId(answered->threadId());
        draft->set_thread(answered->thread());
        // The references are the answered message's own list plus its id, and In-Reply-To holds
        // that id alone: answering C, which refers to A and B, gives the references A, B, C and
        // In-Reply-To C. If the answered message has no id, its references are carried over
        // unchanged and In-Reply-To stays unset.
        auto references = answered->references();
        if (auto id = answered->messageId()) {
            references.push_back(id);
            draft->set_inReplyTo({id});
        }
        draft->set_references(references);
    }
    // Has to follow the block above, since the thread found here is meant to win over the ids
    // copied from the answered message.
    attach_and_identify(draft, sender, t);

    // A custom subject wins whenever it is present, even as an empty string; draft_subject is used
    // only if none was given.
    draft->set_subject(info.type == composer_type::custom && info.custom_subject ? *info.custom_subject
                                                                                : draft_subject(info.type, answered.get()));
    auto filled = CVTDraftRecipientUtility::fill_recipients(info.type, sender, answered.get(), t);
    // For a custom composer the lists come from the request, and only the from address of
    // fill_recipients is kept. A forward or new message writes empty lists below.
    if (info.type == composer_type::custom) {
        filled.to = addresses_from_composer(info.to, t);
        filled.cc = addresses_from_composer(info.cc, t);
        filled.bcc = addresses_from_composer(info.bcc, t);
    }
    draft->set_from(filled.from);
    CVTAddressUtility::set_addresses_of_type(*draft, recipient_type::to, filled.to);
    CVTAddressUtility::set_addresses_of_type(*draft, recipient_type::cc, filled.cc);
    CVTAddressUtility::set_addresses_of_type(*draft, recipient_type::bcc, filled.bcc);

    auto bag = CVTComposerContentBag::init_sender(sender, draft->signature());
    bag.composer_typex = info.type;
    bag.composer_stylex = info.style;
    if (answered) {
        bag.text = answered->text();
        bag.html = answered->html();
    }
    if (info.type == composer_type::custom) bag.custom_html = info.custom_html;
    bag.reply_message = answered;
    draft->set_html(CVTDraftHtmlUtility::draft_html(bag));

    // The reply flag doubles as inline_only: a forward takes every downloaded attachment whose
    // file is found, a reply just those not marked external.
    if ((reply || info.type == composer_type::forward) && answered) carry_attachments(draft, *answered, reply, t);
    if (info.type == composer_type::custom) {
        // Copied because attachments_from_composer writes the new record ids into its list and
        // info is const. The ids written to this copy are not needed afterwards.
        auto attachments = info.attachments;
        attachments_from_composer(attachments, draft, t);
    }
    return draft;
}

// Turns a stored message into an editable local draft and deletes the original. It keeps the Gmail
// id, thread, Message-ID and references, so the draft continues the same message instead of
// starting a new one. Null input gives null, which create_local_draft reports as a missing draft.
std::shared_ptr<CVTLocalMessage> CVTDraftUtility::local_copy_of_message(const std::shared_ptr<CVTMessage>& m,
                                                                        os::Transaction& t) {
    if (!m) return nullptr;
    auto c = t.create<CVTLocalMessage>();
    c->set_messageType(1);
    c->set_local_draft(1);
    c->set_local_editing_draft(1);
    c->set_flagged(m->flagged());
    c->set_starred(m->starred());
    c->set_unread(m->unread());
    c->set_trash(m->trash());
    c->set_spam(m->spam());
    c->set_sent(m->sent());
    c->set_size(m->size());
    c->set_iconFetched(m->iconFetched());
    c->set_subject(m->subject());
    c->set_html(m->html());
    c->set_text(m->text());
    c->set_snippet(m->snippet());
    c->set_gmailMessageId(m->gmailMessageId());
    c->set_historyId(m->historyId());
    c->set_gmailThreadId(m->gmailThreadId());
    c->set_threadId(m->threadId());
    c->set_from(m->from());
    for (auto type : {recipient_type::to, recipient_type::cc, recipient_type::bcc, recipient_type::replyto})
        CVTAddressUtility::set_addresses_of_type(*c, type, CVTAddressUtility::addresses_of_type(*m, type));
    c->set_messageId(m->messageId());
    c->set_references(m->references());
    c->set_inReplyTo(m->inReplyTo());
    c->set_thread(m->thread());
    c->set_folders(m->folders());
    c->set_account(m->account());
    // The message's account becomes the sender, which editor_html needs when the copy has text but
    // no HTML.
    c->set_sender(m->account());
    // The copy stands in for the Gmail draft: it keeps that draft's date until it is saved.
    c->set_date(m->date());
    carry_attachments(c, *m, false, t);
    // The counts come from the copies, not from m, because attachments that were not downloaded
    // are skipped. If m has three and one is not downloaded, leaving one external and one inline,
    // the result is total 2, downloaded 2, external 1, internal 1.
    auto records = c->attachments();
    std::int16_t external = 0;
    for (auto& a : records) external = static_cast<std::int16_t>(external + (a->external() == 1));
    c->set_attachmentCount(static_cast<std::int16_t>(records.size()));
    c->set_attachmentDownloadedCount(static_cast<std::int16_t>(records.size()));
    c->set_attachmentExternalCount(external);
    c->set_attachmentInternalCount(static_cast<std::int16_t>(records.size() - static_cast<std::size_t>(external)));
    CVTMessageUtility::update_flags_from_folders(c, true, t);
    // Deleting comes last, since the fields, folders and attachments above are all read from m.
    CVTMessageUtility::delete_message(m, false, t);
    return c;
}

// Makes a new record instead of changing the sender of current, which is only read. The composer
// settings come from current and the content from model.
std::shared_ptr<CVTLocalMessage> CVTDraftUtility::create_sender_draft(const std::shared_ptr<CVTAccount>& sender,
                                                                      const std::shared_ptr<CVTLocalMessage>& current,
                                                                      CVTComposerProxyMessage& model,
                                                                      os::Transaction& t) {
    std::shared_ptr<CVTAccount> account = sender;
    if (auto alias = std::dynamic_pointer_cast<CVTAlias>(sender)) {
        // For an alias, the owning account supplies the Drafts folder and becomes the draft's
        // account. The alias itself stays the sender, so the signature and the Message-ID are
        // based on it.
        account = alias->account();
        if (!account) throw CVTError(draft_error::missing_sender_account);
    }
    auto draft = new_draft_record(t);
    draft->set_sendAndArchive(current->sendAndArchive());
    draft->set_composerType(current->composerType());
    draft->set_composerStyle(current->composerStyle());
    draft->set_composerStatus(current->composerStatus());
    auto drafts = CVTAccountUtility::folder_of_type(*account, raw_value(folder_type::draft));
    if (!drafts) throw CVTError(draft_error::missing_draft_folder);
    draft->add_to_folders(drafts);
    draft->set_signature(CVTSignatureUtility::default_signature(*sender));
    draft->set_account(account);
    draft->set_sender(sender);
    draft->set_date(std::chrono::system_clock::now());
    attach_and_identify(draft, sender, t);
    CVTPathUtility::message_folder(*draft, true);
    // The content is saved last, onto a draft that already has its account, sender, thread and
    // Message-ID.
    CVTComposerProxyMessageUtility::save_composer_message(draft, model, t);
    return draft;
}

// Keeps the order of the composer's list and does not remove duplicates. An address that throws is
// logged and skipped, so one bad entry does not cost the user the whole draft; a null record is
// skipped without a log entry.
std::vector<std::shared_ptr<CVTAddress>> CVTDraftUtility::addresses_from_composer(const std::vector<CVTComposerAddress>& list,
                                                                                 os::Transaction& t) {
    std::vector<std::shared_ptr<CVTAddress>> out;
    for (const auto& a : list) {
        try {
            if (auto record = CVTAddressUtility::find_or_create_address(a.mail(), a.name(), t)) out.push_back(record);
        } catch (const std::exception& e) {
            log_error(std::string("addresses_from_composer ") + e.what());
        }
    }
    return out;
}

// Creates one record per composer attachment and writes its zguid back into the list, so the
// caller can match entry and record; the text is empty if the record has none. The message must
// not be null and should have its date set beforehand, because each record copies it.
// create_local_message sets the date well before calling this.
std::vector<std::shared_ptr<CVTLocalAttachment>> CVTDraftUtility::attachments_from_composer(
    std::vector<CVTComposerAttachment>& list, const std::shared_ptr<CVTMessage>& message, os::Transaction& t) {
    std::vector<std::shared_ptr<CVTLocalAttachment>> out;
    for (auto& a : list) {
        auto record = t.create<CVTLocalAttachment>();
        record->set_message(message);
        record->set_date(message->date());
        CVTAttachmentUtility::populate_local_attachment(*record, a.is_internal, a.content_id, a.size, a.name, a.local_url);
        a.original_attachment_zguid = record->zguid().value_or("");
        out.push_back(record);
    }
    return out;
}

// Looks the draft up by its zguid, not by the Gmail id field, which holds an unrelated UUID in a
// newly created draft.
std::shared_ptr<CVTLocalMessage> CVTDraftUtility::local_draft_for_info(const std::string& draft_guid, os::Transaction& t) {
    return t.fetch_one<CVTLocalMessage>(os::fetch_of<CVTLocalMessage>().where(CVTLocalMessage::k_zguid == draft_guid));
}

}  // namespace vantor
