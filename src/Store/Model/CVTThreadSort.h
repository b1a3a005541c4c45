/*
 * Describes a stored row that joins a folder and a thread and holds its own dates, so a folder's
 * list can be sorted without reading the messages.
 */
#pragma once
#include <memory>
#include <vector>

#include "CVTBase.h"

namespace vantor {

class CVTFolder;
class CVTMessage;
class CVTThread;

#define CVT_THREAD_SORT_ATTRIBUTES(X) \
    X(action_removed, int16)          \
    X(date, date)                     \
    X(day, int32)                     \
    X(internal_date, date)            \
    X(inverse_date, date)             \
    X(inverse_day, int32)             \
    X(inverse_internal_date, date)    \
    X(trigger_date, date)

// The two message links need different inverses, so that the message can tell the rows using it
// one way from those using it the other. Deleting a row deletes none of its four targets.
#define CVT_THREAD_SORT_RELATIONSHIPS(X)                                          \
    X(folder, CVTFolder, to_one, sort_threads, nullify)                           \
    X(inverse_message, CVTMessage, to_one, inverse_sort_message_threads, nullify) \
    X(message, CVTMessage, to_one, sort_message_threads, nullify)                 \
    X(thread, CVTThread, to_one, sort_threads, nullify)

// One row of one folder's message list for one thread.
class CVTThreadSort : public CVTBase {
public:
    VANTOR_ENTITY(CVTThreadSort)
    CVT_THREAD_SORT_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_THREAD_SORT_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)
};

}  // namespace vantor
