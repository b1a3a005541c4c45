/*
 * Holds the model of a draft being edited. The constructor takes the id, sender, style and type
 * from the local draft; recipients, subject and body are filled in afterwards. copy builds a
 * second model through the same constructor and then carries the edited fields over.
 */
#include "CVTComposerProxyMessage.h"

#include "Core/Errors/CVTError.h"
#include "Core/Singletons/Log.h"
#include "Drafts/DraftPreferences.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace vantor {

void CVTComposerMessageProtocol::set_modified(bool value) {
    std::weak_ptr<bool> alive = alive_;
    // The listener list is captured by its own shared pointer, so it outlives a listener that
    // releases the model during the call.
    main_queue::async([this, alive, value, listeners = listeners_] {
        if (alive.expired()) return;
        modififed_ = value;
        log_verbose(std::string("composer_modified ") + (value ? "true" : "false"));
        // Setting false clears only modififed_: ever_modified_ stays as it was. Setting true tells
        // the listeners again even if the model was already modified.
        if (!value) return;
        ever_modified_ = true;
        listeners->invoke([](CVTComposerProxyBaseProtocol& l) { l.composer_proxy_did_modify(); });
    });
}

CVTComposerProxyMessage::CVTComposerProxyMessage(std::shared_ptr<CVTLocalMessage> d) : draft(std::move(d)) {
    zguid = draft->zguid().value_or("None");
    auto account = draft->sender();
    // Must come before the account is dereferenced. copy catches this same error when the draft
    // has lost its sender.
    if (!account) throw CVTError(draft_error::missing_sender_account);
    sender = std::make_shared<CVTComposerRenderSender>(*account);
    style = composer_style_from_raw(draft->composerStyle());
    type = composer_type_from_raw(draft->composerType());
}

std::shared_ptr<CVTComposerProxyMessage> CVTComposerProxyMessage::copy(
    const std::shared_ptr<CVTComposerProxyMessage>& self) const {
    std::shared_ptr<CVTComposerProxyMessage> c;
    try {
        // The copy shares the draft object itself; only the model's fields are separate.
        c = std::make_shared<CVTComposerProxyMessage>(draft);
    } catch (const std::exception& e) {
        log_error(std::string("CVTComposerProxyMessage mutableCopy ") + e.what());
        return self;
    }
    if (sender) {
        c->sender = std::make_shared<CVTComposerRenderSender>(*sender);
        // Copying the sender copies just its pointer to the shadow, so the shadow is duplicated
        // too; otherwise a change to one model's sender would show in the other.
        c->sender->account_shadow = std::make_shared<CVTAccountShadow>(*sender->account_shadow);
    }
    auto copy_list = [](const std::vector<CVTComposerAddress>& list) {
        std::vector<CVTComposerAddress> out;
        for (auto& a : list) out.push_back(a.copy());
        return out;
    };
    c->to = copy_list(to);
    c->cc = copy_list(cc);
    c->bcc = copy_list(bcc);
    c->reply_to = copy_list(reply_to);
    for (auto& a : attachments) c->attachments.push_back(a.copy());
    // The base class cannot be copied, so fields are carried over one by one, and the copy starts
    // unmodified and without listeners.
    c->subject = subject;
    c->html = html;
    c->typo_data = typo_data;
    c->typo_other_html = typo_other_html;
    return c;
}

std::vector<CVTComposerAddress> CVTComposerProxyMessage::recipients(recipient_type kind) const {
    switch (kind) {
        case recipient_type::to: return to;
        case recipient_type::cc: return cc;
        case recipient_type::bcc: return bcc;
        case recipient_type::replyto: return reply_to;
        // Other kinds read as an empty list, and set_recipients ignores them.
        default: return {};
    }
}

void CVTComposerProxyMessage::set_recipients(recipient_type kind, std::vector<CVTComposerAddress> list) {
    switch (kind) {
        case recipient_type::to: to = std::move(list); break;
        case recipient_type::cc: cc = std::move(list); break;
        case recipient_type::bcc: bcc = std::move(list); break;
        case recipient_type::replyto: reply_to = std::move(list); break;
        default: break;
    }
}

bool CVTComposerProxyMessage::can_send_and_archive() const {
    if (type != composer_type::reply && type != composer_type::reply_all) return false;
    if (!draft_preferences::is_one(draft_preferences::send_and_archive)) return false;
    auto thread = draft->thread();
    return thread && CVTThreadUtility::threads_any_in_inbox({thread});
}

}  // namespace vantor
