#include "CVTUrlJsonConnOperation.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Localization.h"

namespace vantor {

nlohmann::json CVTUrlJsonConnOperation::parse_data(const UrlBody& body) {
    try {
        return nlohmann::json::parse(body);
    } catch (const nlohmann::json::parse_error& error) {
        // The parser's own message quotes the body; the reply could carry something private, so it stays out.
        throw CVTError::platform(error_domain::json, error.id,
                                 format_text("The data couldn't be read because it isn't valid JSON (byte %s).",
                                             std::to_string(error.byte)));
    }
}

}  // namespace vantor
