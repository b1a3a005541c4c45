#pragma once
#include <nlohmann/json.hpp>

#include "CVTUrlConnOperation.h"

namespace vantor {

// The exchange with the body read as JSON: the result is the parsed nlohmann::json value; a body that is not
// valid JSON fails with an error of error_domain::json.
class CVTUrlJsonConnOperation : public CVTUrlConnOperation<nlohmann::json> {
public:
    nlohmann::json parse_data(const UrlBody& body) override;
};

}  // namespace vantor
