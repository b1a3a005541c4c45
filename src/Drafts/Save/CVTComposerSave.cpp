// The incoming half of CVTComposerProxyMessageUtility: a model written back into its draft.
#include <algorithm>
#include <set>

#include "Content/Attachments/CVTAttachmentUtility.h"
#include "Content/Mime/CVTMimeUtility.h"
#include "Content/Parsing/CVTAddressUtility.h"
#include "Core/Errors/CVTError.h"
#include "Core/Singletons/Log.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Drafts/Signatures/CVTSignatureUtility.h"
#include "Platform/ObjectStore/Value.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTSignature.h"
#include "Store/Model/CVTSignatureAttachment.h"

namespace vantor {

namespace {

// Drops just the one link that the given type stands for. An address that is in both To and Cc of
// the draft and is unlinked for To keeps its Cc link. A type outside the four leaves the address
// as it is.
void unlink_address(CVTAddress& address, const std::shared_ptr<CVTLocalMessage>& draft, recipient_type type) {
    switch (type) {
        case recipient_type::to: address.remove_from_messageTo(draft); break;
        case recipient_type::cc: address.remove_from_messageCc(draft); break;
        case recipient_type::bcc: address.remove_from_messageBcc(draft); break;
        case recipient_type::replyto: address.remove_from_messageReplyTo(draft); break;
        default: break;
    }
}

// Takes the record out of the kept list; only logged when it is not there.
template <class T>
void take_out(std::vector<std::shared_ptr<T>>& kept, const std::shared_ptr<T>& record) {
    // Records are matched by pointer, not by content, so the kept list has to hold the very
    // objects that are taken out of it.
    auto it = std::find(kept.begin(), kept.end(), record);
    if (it == kept.end()) {
        log_verbose("cannot find " + record->description());
        return;
    }
    kept.erase(it);
}

// From counts as well as the four recipient links, so a record that another message still uses is
// not deleted. Ask only after the draft's own link is gone, or that link alone makes the address
// look used.
bool address_unused(const CVTAddress& a) {
    return a.messageFrom_count() == 0 && a.messageTo_count() == 0 && a.messageCc_count() == 0 &&
           a.messageReplyTo_count() == 0 && a.messageBcc_count() == 0;
}

}  // namespace

// Compares the stored records and the model's entries by address id and touches only the
// differences. With a and b stored and b and c wanted, a is unlinked and, if nothing else uses it,
// removed; b keeps its record; c is found or created; the result is b, c. Stored records come
// first and new ones after them, whatever the order in the model. Linking the returned records to
// the draft is left to the caller.
std::vector<std::shared_ptr<CVTAddress>> CVTComposerProxyMessageUtility::sync_recipients(
    const std::shared_ptr<CVTLocalMessage>& draft, const CVTComposerProxyMessage& model, recipient_type type,
    os::Transaction& transaction) {
    auto stored = CVTAddressUtility::addresses_of_type(*draft, type);
    auto wanted = model.recipients(type);
    if (stored.empty() && wanted.empty()) return {};
    std::set<std::string> wanted_ids, stored_ids;
    for (auto& w : wanted) wanted_ids.insert(w.unique_composer_addres_id());
    for (auto& s : stored) stored_ids.insert(s->uniqueAddressId().value_or(""));

    // A copy, because the loop below walks stored while take_out erases from kept; erasing from
    // the list being walked would invalidate the iteration.
    std::vector<std::shared_ptr<CVTAddress>> kept = stored;
    for (auto& s : stored) {
        if (wanted_ids.contains(s->uniqueAddressId().value_or(""))) continue;
        take_out(kept, s);
        unlink_address(*s, draft, type);
        if (address_unused(*s)) transaction.remove(s);
    }
    for (auto& w : wanted) {
        if (stored_ids.contains(w.unique_composer_addres_id())) continue;
        if (auto created = CVTAddressUtility::find_or_create_address(w.mail(), w.name(), transaction)) {
            // The lookup can hand back a record that is already kept, for instance when the model
            // lists the same new address twice; it must not be linked twice. An entry for which no
            // record comes back is left out.
            if (std::find(kept.begin(), kept.end(), created) == kept.end()) kept.push_back(created);
        }
    }
    return kept;
}

// Serves both drafts and signatures: the owner's type decides which kind of record is made and
// which relation is undone. Stored records whose zguid no wanted entry has as its identity key
// lose their file and their record; wanted entries without a stored record get a new one. With
// both lists empty it returns before the owner is looked at.
std::vector<std::shared_ptr<CVTAttachment>> CVTComposerProxyMessageUtility::sync_attachments(
    const std::shared_ptr<os::ManagedObject>& owner, const std::vector<std::shared_ptr<CVTAttachment>>& stored,
    std::vector<CVTComposerAttachment>& wanted, os::Transaction& transaction) {
    if (stored.empty() && wanted.empty()) return {};
    auto signature = std::dynamic_pointer_cast<CVTSignature>(owner);
    auto message = std::dynamic_pointer_cast<CVTMessage>(owner);
    // Tested before any file or record is touched, so an owner of the wrong kind changes nothing.
    if (!signature && !message) throw CVTError(data_error::missing_attachment);

    std::set<std::string> wanted_keys, stored_ids;
    for (auto& w : wanted) wanted_keys.insert(w.identity_key());
    for (auto& s : stored) stored_ids.insert(s->zguid().value_or(""));

    std::vector<std::shared_ptr<CVTAttachment>> kept = stored;
    for (auto& s : stored) {
        if (wanted_keys.contains(s->zguid().value_or(""))) continue;
        take_out(kept, s);
        if (signature) {
            auto signature_attachment = std::dynamic_pointer_cast<CVTSignatureAttachment>(s);
            if (!signature_attachment) throw CVTError(data_error::missing_attachment);
            CVTAttachmentUtility::delete_attachment_file(*s);
            signature->remove_from_signature_attachments(signature_attachment);
        } else {
            CVTAttachmentUtility::delete_attachment_file(*s);
            message->remove_from_attachments(s);
        }
        transaction.remove(s);
    }
    for (auto& w : wanted) {
        // An entry that matches a stored record keeps that record as it stands; the model's name,
        // size and content id are written only to new records.
        if (stored_ids.contains(w.identity_key())) continue;
        std::shared_ptr<CVTAttachment> record;
        if (signature) {
            auto a = transaction.create<CVTSignatureAttachment>();
            a->set_signature(signature);
            a->set_date(signature->date());
            a->set_is_signature(1);
            record = a;
        } else {
            auto a = transaction.create<CVTLocalAttachment>();
            a->set_message(message);
            a->set_date(message->date());
            record = a;
        }
        CVTAttachmentUtility::populate_local_attachment(*record, w.is_internal, w.content_id, w.size, w.name, w.local_url,
                                                        true);
        // Written back into the caller's list, which is why it is passed as a mutable reference:
        // after the save the model's entry carries the zguid of its record.
        w.original_attachment_zguid = record->zguid().value_or("");
        kept.push_back(record);
    }
    return kept;
}

// Throws when the model has no sender or the account cannot be edited in this transaction, even if
// the draft already has a sender.
void CVTComposerProxyMessageUtility::update_draft_sender(const std::shared_ptr<CVTLocalMessage>& draft,
                                                         const CVTComposerProxyMessage& model,
                                                         os::Transaction& transaction) {
    auto account = model.sender ? transaction.edit<CVTAccount>(model.sender->account_shadow->account) : nullptr;
    if (!account) throw CVTError(draft_error::missing_sender);
    auto current = draft->sender();
    // The same mail means the same sender, so repeated saves return here and leave the draft's
    // signature alone. Only a change of sender replaces it with the default of the new account.
    if ((current ? current->mail() : std::nullopt) == account->mail()) return;
    draft->set_sender(account);
    draft->set_signature(CVTSignatureUtility::default_signature(*account));
}

// The steps build on each other: the HTML is parsed, inline images it no longer shows leave the
// model, the attachment records follow the model, and only then can the HTML be linked to those
// records and the counts be taken. The model is changed too: its attachment list may shrink and
// new entries get their zguid.
void CVTComposerProxyMessageUtility::save_composer_message(const std::shared_ptr<CVTLocalMessage>& draft,
                                                           CVTComposerProxyMessage& model,
                                                           os::Transaction& transaction) {
    for (auto type : {recipient_type::to, recipient_type::cc, recipient_type::bcc, recipient_type::replyto})
        CVTAddressUtility::set_addresses_of_type(*draft, type, sync_recipients(draft, model, type, transaction));
    draft->set_subject(model.subject);
    // Any other value leaves the editing flag as it was, so a save in the middle of editing does
    // not end it.
    if (model.end_editing > 0) draft->set_local_editing_draft(0);
    draft->set_html(model.html);
    // What the user wrote is the HTML: a text kept from an edited message would be sent beside it.
    draft->set_text(std::nullopt);

    auto document = HtmlDocument::parse(model.html);
    // Everything below needs the document. When this throws, the recipients, the subject and the
    // unparsed HTML have already been set on the draft.
    if (!document) throw document.error();
    draft->set_snippet(document->text());
    if (auto serialized = document->serialized()) {
        draft->set_html(*serialized);
    } else {
        log_error("cannot extract text from html " + std::string(serialized.error().what()));
    }

    std::vector<CVTComposerAttachment> inline_ones;
    for (auto& a : model.attachments) {
        if (a.is_internal) inline_ones.push_back(a);
    }
    // Has to come before sync_attachments, which deletes the file and record of whatever is gone
    // from the model. Only internal attachments are tested, since an external one need not appear
    // in the HTML and would be dropped by mistake.
    CVTSignatureUtility::remove_attachments(CVTSignatureUtility::attachments_missing_from_html(inline_ones, *document),
                                            model.attachments);

    auto records = sync_attachments(draft, draft->attachments(), model.attachments, transaction);
    draft->set_attachments(records);
    std::vector<CVTMimeAttachment> linked;
    for (auto& r : records) linked.push_back(CVTMimeAttachment::init_with_attachment(r));
    // The signature's images point at their parts again, as the draft's own do.
    if (auto signature = draft->signature())
        for (auto& r : signature->signature_attachments()) linked.push_back(CVTMimeAttachment::init_with_attachment(r));
    // Replaces the HTML set above. It waits for the sync because images added since the last save
    // have no record to link to before it.
    draft->set_html(CVTMimeUtility::link_attachments_to_html(*document, linked));

    auto external = static_cast<std::int16_t>(
        std::count_if(records.begin(), records.end(), [](const auto& r) { return r->external() == 1; }));
    // With three records of which one is external, the counts become 1 external, 2 internal, 3 in
    // total and 3 downloaded.
    auto total = static_cast<std::int16_t>(records.size());
    draft->set_attachmentExternalCount(external);
    draft->set_attachmentInternalCount(static_cast<std::int16_t>(total - external));
    draft->set_attachmentCount(total);
    draft->set_attachmentDownloadedCount(total);

    update_draft_sender(draft, model, transaction);
    draft->set_date(std::chrono::system_clock::now());
}

}  // namespace vantor
