/*
 * Decides whether a composed message may go out, by a chain of checks that ends in a single yes or
 * no. The needed values are first copied out of the message into one struct; missing or invalid
 * recipients stop the chain at once. After that each check either calls the next one directly or
 * shows a sheet whose first button continues the chain. The facts, the source of sheets and the
 * completion are passed along by copy, so the chain can go on after the first call has returned.
 * Any refusal, or a window that is gone when a sheet is needed, ends it with false.
 */
#include "CVTComposerProxyMessageCheckSendUtility.h"

#include <glib.h>

#include <optional>
#include <string>
#include <variant>

#include "Content/Parsing/AddressText.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Core/Singletons/Log.h"
#include "Drafts/Folder/AttachableFile.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

// What the checks read of the model, taken at the start so a later edit cannot change an answer.
struct SendFacts {
    bool has_recipients = false;
    std::optional<std::string> invalid_recipient;  // the first recipient whose mail is no address, as shown
    std::string sender_mail;
    bool empty_subject = false;
    bool has_attachments = false;
    std::int64_t attachments_size = 0;
};

SendFacts facts_of(const CVTComposerMessageProtocol& message) {
    SendFacts facts;
    std::size_t count = 0;
    for (auto type : {recipient_type::to, recipient_type::cc, recipient_type::bcc, recipient_type::replyto}) {
        auto list = message.recipients(type);
        count += list.size();
        for (const auto& address : list) {
            // Only the first invalid recipient is kept, because the alert names just one; the user
            // meets the next one on the following attempt.
            if (!facts.invalid_recipient && !is_recipient_mail(address.mail())) {
                facts.invalid_recipient = address.display_address();
            }
        }
    }
    facts.has_recipients = count > 0;
    if (message.sender && message.sender->account_shadow) facts.sender_mail = message.sender->account_shadow->mail;
    facts.empty_subject = message.subject.empty();
    facts.has_attachments = !message.attachments.empty();
    for (const auto& attachment : message.attachments) facts.attachments_size += static_cast<std::int64_t>(attachment.size);
    return facts;
}

// True only for a stored string equal to pref_ask. A missing preference or one of another type
// means the sender is not confirmed.
bool asks_for_sender() {
    auto value = CVTPreferenceData::shared().get_value("pref_default_sender");
    const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
    return text && *text == "pref_ask";
}

std::string formatted_size(std::int64_t bytes) {
    // GLib returns a string that must be freed; g_autofree does so after the return value has been
    // copied from it. The units are decimal, so 5,000,000 bytes read as 5.0 MB.
    g_autofree char* text = g_format_size(static_cast<guint64>(bytes));
    return text;
}

using Completion = std::function<void(bool)>;
using Sheets = CVTComposerProxyMessageCheckSendUtility::SheetSource;

// Shows the alert on the window's sheets and goes on with the answer; no window is a refusal.
void ask(const Sheets& sheets, CVTDraftAlert alert, std::function<void(int)> answered, const Completion& completion) {
    // The window is looked up anew for each sheet, since it may have closed while an earlier one
    // was being answered.
    auto presenter = sheets ? sheets() : nullptr;
    if (!presenter) return completion(false);
    presenter->present(alert, std::move(answered));
}

void check_attachments(const SendFacts& facts, const Sheets& sheets, const Completion& completion) {
    if (!facts.has_attachments) return completion(true);
    log_verbose("check_attachments size " + std::to_string(facts.attachments_size));
    // The limit itself is still quiet: 4,999,999 bytes pass without a question and 5,000,000 bring
    // up a sheet.
    if (facts.attachments_size <= CVTComposerProxyMessageCheckSendUtility::largest_quiet_attachments_size) {
        return completion(true);
    }
    // Gmail would refuse the message: there is nothing to send anyway.
    if (static_cast<std::uintmax_t>(facts.attachments_size) > gmail_attachments_limit) {
        return ask(sheets,
                   {_("Attachments too large"),
                    format_text("Attachments size is %s, and Gmail takes at most %s. Please remove some before sending.",
                                {formatted_size(facts.attachments_size),
                                 formatted_size(static_cast<std::int64_t>(gmail_attachments_limit))}),
                    {_("Dismiss")}},
                   [completion](int) { completion(false); }, completion);
    }
    ask(sheets,
        {_("Attachments size"),
         format_text("Attachments size is %s. Are you sure you want to send this message?", formatted_size(facts.attachments_size)),
         {_("Send Anyway"), _("Dismiss")}},
        [completion](int button) { completion(button == 0); }, completion);
}

// A message with a subject goes straight to the attachments. With an empty one, Send Anyway is
// button 0 and leads there too, so a second sheet about the size may follow.
void check_subject(const SendFacts& facts, const Sheets& sheets, const Completion& completion) {
    if (!facts.empty_subject) return check_attachments(facts, sheets, completion);
    ask(sheets, {_("Empty Subject"), _("Your message has an empty subject."), {_("Send Anyway"), _("Dismiss")}},
        [facts, sheets, completion](int button) {
            if (button != 0) return completion(false);
            check_attachments(facts, sheets, completion);
        },
        completion);
}

// The preference is read when the check runs, not with the other facts. The sheet shows the mail
// captured at the start, which is empty if the message had no sender.
void check_sender(const SendFacts& facts, const Sheets& sheets, const Completion& completion) {
    if (!asks_for_sender()) return check_subject(facts, sheets, completion);
    ask(sheets, {_("Confirm Sender"), format_text("This message will be sent with %s", facts.sender_mail), {_("Confirm"), _("Cancel")}},
        [facts, sheets, completion](int button) {
            if (button != 0) return completion(false);
            check_subject(facts, sheets, completion);
        },
        completion);
}

}  // namespace

void CVTComposerProxyMessageCheckSendUtility::check_send(const CVTComposerMessageProtocol& message, SheetSource sheets,
                                                         std::function<void(bool)> completion) {
    // The completion hears once, whatever the presenter does with a second answer.
    auto once = std::make_shared<Completion>(std::move(completion));
    // Copies of this function share one completion through the pointer, so whichever copy is
    // called first uses it up for all of them.
    Completion answer = [once](bool send) {
        if (!*once) return;
        // The completion is moved out and the shared slot cleared before the call, so a second
        // answer arriving during the call already finds it empty. The explicit null is needed
        // because a moved-from std::function is not guaranteed to be empty.
        auto call = std::move(*once);
        *once = nullptr;
        call(send);
    };
    // The last use of the message; the callbacks hold only the facts, so the message need not
    // outlive this call.
    auto facts = facts_of(message);
    if (!facts.has_recipients) {
        return ask(sheets, {_("No recipients"), _("Please specify at least one recipient."), {_("Dismiss")}},
                   [answer](int) { answer(false); }, answer);
    }
    // Gmail must never be handed a mail that is no address: the user corrects it first.
    if (facts.invalid_recipient) {
        return ask(sheets,
                   {_("Invalid recipient"),
                    format_text("The recipient %s is not a valid address. Please correct it before sending.",
                                *facts.invalid_recipient),
                    {_("Dismiss")}},
                   [answer](int) { answer(false); }, answer);
    }
    check_sender(facts, sheets, answer);
}

}  // namespace vantor
