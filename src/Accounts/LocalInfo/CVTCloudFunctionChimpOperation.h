#pragma once
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Core/Network/CVTUrlConnOperation.h"
#include "CVTLocalInfo.h"
#include "KDMailChimpList.h"
#include "LocaleInfo.h"

namespace vantor {

// Subscribes one address to the mailing list through the publisher's cloud function. Finishes with the reply
// bytes when the function answers its success word; any other answer is server_registration.
class CVTCloudFunctionChimpOperation : public CVTUrlConnOperation<> {
public:
    std::optional<std::string> mail;
    std::optional<std::string> ip;
    // What the local information step before found, when it ran: its address stands in for a missing ip.
    std::optional<LocalInfoTable> local_info;
    std::shared_ptr<const KDMailChimpList> mail_chimp_list;
    // The machine's locale; the current one unless a test sets it.
    std::optional<LocaleInfo> locale;

    UrlRequest make_request() override;
    void handle_response(std::optional<UrlBody> body, std::optional<UrlResponse> response,
                         std::optional<CVTError> error) override;

    // The sign-up body for the values above (throws missing_email without address or list).
    nlohmann::json make_body(const std::string& api_key);
};

}  // namespace vantor
