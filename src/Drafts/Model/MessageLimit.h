#pragma once
#include <cstddef>

#include "Core/Errors/CVTError.h"

namespace vantor {

// The largest message Gmail takes (DraftSendSettings; tests lower it), the bound of the editor's text that
// can reach a draft.
std::size_t message_limit_bytes();

// What the user is told when the editor holds more than that: the draft keeps the last text that fit, and
// nothing is sent until the text fits again.
CVTError message_over_limit_error();

}  // namespace vantor
