/*
 * Tells thread listings from other list responses by the keys they lack, so an empty object also
 * counts as a thread listing.
 */
#include "ThreadListResponse.h"

#include "Sync/Messages/TypedResponses.h"

namespace vantor {

bool is_thread_list_response(const nlohmann::json& response) {
    return response.is_object() && !response.contains("messages") && !response.contains("history");
}

std::optional<GmailThreads> listed_threads(const nlohmann::json& response) {
    if (!is_thread_list_response(response)) return std::nullopt;
    return listed_resources<gmail::Thread>(response, "threads");
}

}  // namespace vantor
