#pragma once
#include <memory>
#include <optional>
#include <type_traits>

#include "CVTQueryServiceConnGmailOperation.h"

namespace vantor {

// feed() for a request step: hands its typed response to the next step's field just before that step runs.
// A field of another type than the response does not compile.
template <class From, class To, class T>
    requires std::is_base_of_v<CVTQueryServiceConnGmailOperation<T>, From>
void feed(const std::shared_ptr<From>& from, const std::shared_ptr<To>& to, std::optional<T> To::*field) {
    std::weak_ptr<From> source = from;
    to->input_block = [source, field](const CVTBaseOperation::Ptr& op) {
        if (auto request = source.lock()) static_cast<To&>(*op).*field = request->typed_response();
    };
}

}  // namespace vantor
