// Gmail labels to the message's folders and flags.
#include <set>

#include "Accounts/Utilities/CVTAccountUtility.h"
#include "CVTMessageUtility.h"
#include "Core/Utilities/AsciiText.h"
#include "Core/Singletons/Log.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"

namespace vantor {

// Sets the flag that belongs to the label and returns its folder. It only ever raises flags, so
// the caller has to clear them first. Null means "chat" or a label with no folder; in the second
// case the flag has been set all the same.
std::shared_ptr<CVTFolder> CVTMessageUtility::label_to_folder(const std::string& label_id, CVTMessage& message,
                                                              const CVTAccount& account) {
    std::string flag = lower_ascii(label_id);
    if (flag == "chat") return nullptr;
    if (flag == "unread") message.set_unread(1);
    else if (flag == "starred") {
        message.set_starred(1);
        message.set_flagged(1);
    } else if (flag == "spam") message.set_spam(1);
    else if (flag == "trash") message.set_trash(1);
    else if (flag == "sent") message.set_sent(1);
    // The look-up takes the label as Gmail wrote it; the lower-case form serves only the
    // comparisons above.
    auto folder = CVTAccountUtility::folder_with_label_id(label_id, account);
    if (!folder) log_error("missing folder " + label_id);
    return folder;
}

// Returns true only when folders and flags were rewritten.
bool CVTMessageUtility::update_folders_from_labels(const MessagePtr& message, const gmail::Message& gmail) {
    auto account = message->account();
    if (!gmail.label_ids || !account) return false;
    // Sets, so neither order nor repeated labels count as a change.
    std::set<std::string> stored, wanted(gmail.label_ids->begin(), gmail.label_ids->end());
    for (auto& f : message->folders()) stored.insert(f->gmailLabelId().value_or(""));
    if (stored == wanted) return false;
    // All six go to 0 because label_to_folder can't lower them: if UNREAD is gone from the labels,
    // unread stays 0.
    message->set_unread(0);
    message->set_starred(0);
    message->set_flagged(0);
    message->set_spam(0);
    message->set_trash(0);
    message->set_sent(0);
    std::vector<std::shared_ptr<CVTFolder>> folders;
    // Two labels may lead to one folder, which is linked once.
    std::set<std::int64_t> rows;
    for (auto& label : *gmail.label_ids) {
        auto folder = label_to_folder(label, *message, *account);
        if (folder && rows.insert(folder->row()).second) folders.push_back(folder);
    }
    message->set_folders(folders);
    return true;
}

}  // namespace vantor
