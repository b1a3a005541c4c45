/*
 * Derives a message's state flags from the types of its folders, filters its attachments, picks
 * out drafts without a Gmail draft id and renders a message as a log line. Folder membership
 * decides and the stored flags follow: write_flags_from_folders brings them in line, and
 * update_flags_from_folders adds the thread refresh inside the caller's transaction. Nothing is
 * kept between calls.
 */
#include "MessageRules.h"

#include <ctime>

#include "CVTThreadUtility.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"

namespace vantor {

bool CVTMessageRules::has_folder_type(const CVTMessage& message, folder_type type) {
    for (auto& f : message.folders()) {
        if (f->folderType() == raw_value(type)) return true;
    }
    return false;
}

bool CVTMessageRules::write_flags_from_folders(CVTMessage& message) {
    auto folders = message.folders();
    auto has = [&](folder_type type) -> std::int16_t {
        for (auto& f : folders) {
            if (f->folderType() == raw_value(type)) return 1;
        }
        return 0;
    };
    bool changed = false;
    // Comparing first leaves a matching flag unwritten, so changed is raised for a real difference
    // alone. With unread at 1 and no unread folder left, wanted is 0: the flag is set and changed
    // becomes true.
    auto write = [&](std::int16_t current, std::int16_t wanted, auto setter) {
        if (current != wanted) {
            (message.*setter)(wanted);
            changed = true;
        }
    };
    std::int16_t starred = has(folder_type::starred);
    write(message.unread(), has(folder_type::unread), &CVTMessage::set_unread);
    write(message.sent(), has(folder_type::sent), &CVTMessage::set_sent);
    write(message.starred(), starred, &CVTMessage::set_starred);
    // flagged takes the value computed for starred, so the two agree after this call.
    write(message.flagged(), starred, &CVTMessage::set_flagged);
    write(message.spam(), has(folder_type::spam), &CVTMessage::set_spam);
    write(message.trash(), has(folder_type::trash), &CVTMessage::set_trash);
    // A message without folders has its flags brought to 0 and still reports true, even if they
    // were 0 already; update_flags_from_folders then refreshes its thread.
    return changed || folders.empty();
}

bool CVTMessageRules::update_flags_from_folders(const std::shared_ptr<CVTMessage>& message, bool forced,
                                                os::Transaction& transaction) {
    bool result = write_flags_from_folders(*message);
    // forced refreshes the thread even when no flag differed, but the return value still comes
    // from the flag half alone.
    if (forced || result) {
        if (auto thread = message->thread()) CVTThreadUtility::refresh_thread(thread, transaction);
    }
    return result;
}

std::vector<std::shared_ptr<CVTAttachment>> CVTMessageRules::message_attachments(const CVTMessage& message,
                                                                                 attachment_type_filter kind,
                                                                                 int downloaded) {
    std::vector<std::shared_ptr<CVTAttachment>> out;
    for (auto& a : message.attachments()) {
        // The two filters combine. With external and downloaded 2, an attachment with external 1
        // and downloaded 0 is kept, and one with downloaded 1 is dropped.
        if (kind == attachment_type_filter::external && a->external() != 1) continue;
        if (kind == attachment_type_filter::not_external && a->external() != 0) continue;
        if (downloaded == 1 && a->downloaded() != 1) continue;
        if (downloaded == 2 && a->downloaded() != 0) continue;
        out.push_back(a);
    }
    return out;
}

bool CVTMessageRules::is_offline_local_draft(const CVTMessage& message) {
    const auto* draft = message.as_local_draft();
    // A missing draft id and an empty one count the same; a message that is no local draft gives
    // false.
    return draft && draft->draft_gmailMessageId().value_or("").empty();
}

std::vector<std::shared_ptr<CVTLocalMessage>> CVTMessageRules::offline_local_drafts(
    const std::vector<std::shared_ptr<CVTMessage>>& messages) {
    std::vector<std::shared_ptr<CVTLocalMessage>> out;
    for (auto& m : messages) {
        if (auto draft = local_draft_of(m); draft && is_offline_local_draft(*draft)) out.push_back(draft);
    }
    return out;
}

std::string CVTMessageRules::local_draft_description(const CVTMessage& message) {
    // For the log: the record's zguid stands for it, never its subject.
    std::string text = "CVT local_draft:" + std::to_string(message.local_draft()) + " zguid:" +
                       message.zguid().value_or("nil") + " sub:";
    text += message.subject() ? std::to_string(message.subject()->size()) + " bytes" : "nil";
    text += " Optional([";
    bool first = true;
    for (auto& f : message.folders()) {
        text += (first ? "\"" : ", \"") + f->name().value_or("") + "\"";
        first = false;
    }
    text += "]) ";
    // A message without an internal date is stamped with the current time. The conversion is to
    // UTC, which is what makes the literal +0000 in the format correct.
    auto when = std::chrono::system_clock::to_time_t(message.internal_date().value_or(std::chrono::system_clock::now()));
    std::tm utc{};
    gmtime_r(&when, &utc);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text + stamp;
}

}  // namespace vantor
