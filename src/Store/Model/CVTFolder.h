/*
 * Describes a folder record: Gmail's label fields and counts, the folder's colours and visibility,
 * and its links to account, messages, threads and actions. A message can be in several folders and
 * a folder can hold many messages, so membership is a to_many link on both sides.
 */
#pragma once
#include <memory>
#include <vector>

#include "CVTBase.h"
#include "Store/Enumerations/StoredEnumerations.h"

namespace vantor {

class CVTAccount;
class CVTAction;
class CVTMessage;
class CVTThread;
class CVTThreadSort;

#define CVT_FOLDER_ATTRIBUTES(X)          \
    X(folder_bg_color, string)            \
    X(folder_cleaning, int16)             \
    X(folder_color, string)               \
    X(folder_visible, int16)              \
    X(folderType, int16, folder_type)     \
    X(gmailHistoryId, decimal)            \
    X(gmailLabelId, string)               \
    X(gmailLabelListVisibility, string)   \
    X(gmailMessageListVisibility, string) \
    X(gmailMessagesTotal, int64)          \
    X(gmailMessagesUnread, int64)         \
    X(gmailOwner, string)                 \
    X(gmailThreadsTotal, int64)           \
    X(gmailThreadsUnread, int64)          \
    X(lastUpdate, date)                   \
    X(max_message_date, date)             \
    X(min_message_date, date)             \
    X(name, string)                       \
    X(path, string)

// Three separate links lead to CVTAction, because an action can have the folder as its current
// one, add it or remove it, and each role needs its own inverse. Deleting a folder deletes its
// sort_threads records by cascade, while messages, threads and actions stay and just lose the
// link. The folder itself goes with its account, as folders cascades in CVTAccount.
#define CVT_FOLDER_RELATIONSHIPS(X)                                               \
    X(account, CVTAccount, to_one, folders, nullify)                              \
    X(current_folder_actions, CVTAction, to_many, action_current_folder, nullify) \
    X(folder_add_actions, CVTAction, to_many, action_folders_add, nullify)        \
    X(folder_remove_actions, CVTAction, to_many, action_folders_remove, nullify)  \
    X(messages, CVTMessage, to_many, folders, nullify)                            \
    X(sort_threads, CVTThreadSort, to_many, folder, cascade)                      \
    X(threads, CVTThread, to_many, folders, nullify)

// A Gmail label or system folder of one account, the local All-Mail folder, or a unified folder.
class CVTFolder : public CVTBase {
public:
    VANTOR_ENTITY(CVTFolder)
    CVT_FOLDER_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_FOLDER_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)
};

}  // namespace vantor
