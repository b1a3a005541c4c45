#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "CVTDownloadThreadsOperations.h"

namespace vantor {

// Whether a list response is one of users.threads.list (a message listing carries "messages" instead).
bool is_thread_list_response(const nlohmann::json& response);
// The threads of a users.threads.list response (id, snippet, historyId); none when it lists none. Entries
// that do not read are logged and left out.
std::optional<GmailThreads> listed_threads(const nlohmann::json& response);

}  // namespace vantor
