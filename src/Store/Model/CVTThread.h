/*
 * Describes a stored thread through two tables, from which its accessors, query keys and model
 * description are generated. A new attribute row is therefore also a new stored column.
 */
#pragma once
#include <memory>
#include <vector>

#include "CVTBase.h"

namespace vantor {

class CVTAccount;
class CVTAction;
class CVTFolder;
class CVTMessage;
class CVTThreadSort;

#define CVT_THREAD_ATTRIBUTES(X) \
    X(all_is_local_draft, int16) \
    X(date, date)                \
    X(gmailThreadId, string)     \
    X(has_local_draft, int16)    \
    X(historyId, decimal)        \
    X(internal_date, date)       \
    X(is_thread_spam, int16)     \
    X(is_thread_trash, int16)    \
    X(keep, int16)               \
    X(keep_date, date)           \
    X(last_change_date, date)    \
    X(search_index, int64)       \
    X(search_online, int64)      \
    X(temp, int16)               \
    X(threadId, decimal)

// Deleting a thread takes its messages and sort rows along by cascade; the account, actions and
// folders only lose their link. Each inverse has to match a row of the target's table:
// sort_threads names thread, and the thread row of CVTThreadSort names sort_threads.
#define CVT_THREAD_RELATIONSHIPS(X)                          \
    X(account, CVTAccount, to_one, threads, nullify)         \
    X(actions, CVTAction, to_many, action_threads, nullify)  \
    X(folders, CVTFolder, to_many, threads, nullify)         \
    X(messages, CVTMessage, to_many, thread, cascade)        \
    X(sort_threads, CVTThreadSort, to_many, thread, cascade)

// A conversation of one account; its folders, flags and dates derive from its messages.
class CVTThread : public CVTBase {
public:
    VANTOR_ENTITY(CVTThread)
    CVT_THREAD_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_THREAD_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)
};

}  // namespace vantor
