#pragma once
#include <vector>

#include "Accounts/Google/CVTGmailUtility.h"
#include "Core/Singletons/Log.h"

namespace vantor {

// The successful answers of a batch read as Gmail resources of type T (Message, Thread...), in the order the
// batch result gives them; an answer that does not read as a T is logged and left out.
template <class T>
std::vector<T> batch_successes_as(const BatchResult& batch) {
    std::vector<T> values;
    for (const auto& json : CVTGmailUtility::collect_batch_successes({batch})) {
        auto parsed = T::from_json(json);
        if (parsed) {
            values.push_back(std::move(*parsed));
        } else {
            log_error("batch answer not read: " + parsed.error().message);
        }
    }
    return values;
}

}  // namespace vantor
