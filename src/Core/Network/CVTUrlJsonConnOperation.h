#pragma once
#include "CVTUrlConnOperation.h"

namespace vantor {

// The exchange with the body read as JSON: the result is the parsed nlohmann::json value; a body that is not
// valid JSON fails with an error of error_domain::json.
class CVTUrlJsonConnOperation : public CVTUrlConnOperation {
public:
    std::any parse_data(const UrlBody& body) override;
};

}  // namespace vantor
