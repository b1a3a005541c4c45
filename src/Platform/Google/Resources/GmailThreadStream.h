#pragma once
// Reading a Gmail thread (threads.get with its messages in full) straight from its JSON text with one simdjson
// parse: the thread's own fields here, each message as the message reader takes it. As there, only the plain,
// well-formed case is taken; anything else answers nothing, and the caller reads the document, which names
// the error.
#include <optional>
#include <string_view>

#include "GmailMailbox.h"

namespace vantor::gmail {

std::optional<Thread> read_thread_stream(std::string_view text);

}  // namespace vantor::gmail
