#include "CVTGetProfileCountersGmailOperation.h"

#include <nlohmann/json.hpp>

#include "Platform/Google/GmailRequests.h"

namespace vantor {

GoogleQuery CVTGetProfileCountersGmailOperation::build_query() { return gmail::get_profile(); }

void CVTGetProfileCountersGmailOperation::finish_with_response(std::optional<std::any> response,
                                                              std::optional<CVTError> error) {
    const auto* json = response ? std::any_cast<nlohmann::json>(&*response) : nullptr;
    if (!json) return finish(std::nullopt, error ? error : std::optional<CVTError>(gmail_error::missing_response));
    finish(GmailLabel::from_json(*json), std::move(error));
}

}  // namespace vantor
