#pragma once
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "Core/Network/CVTUrlConnOperation.h"
#include "Core/Network/CVTUrlJsonConnOperation.h"

namespace vantor {

// The dynamic-DNS provider's check page: the address written after "Address:", when it is a valid IP address.
class CVTGetDynIpOperation : public CVTUrlConnOperation<> {
public:
    UrlRequest make_request() override;
    void handle_response(std::optional<UrlBody> body, std::optional<UrlResponse> response,
                         std::optional<CVTError> error) override;

    // The address in a check page, or nothing when the page has no single "Address:" or it is no IP address.
    static std::optional<std::string> address_in_page(const std::string& page);
};

// The public-IP service: its JSON object ("ip", "cc").
class CVTGetMyIpOperation : public CVTUrlJsonConnOperation {
public:
    UrlRequest make_request() override;
    void complete(std::optional<nlohmann::json> result, std::optional<UrlResponse> response,
                  std::optional<CVTError> error) override;
};

// What CVTAllIpOperation found: the check page's address text, or the public-IP service's object.
using PublicAddress = std::variant<std::string, nlohmann::json>;

// The geolocation service for one address: its JSON object ("country_code", "country", "continent_code").
// The address: given, else the shared one, else the one fed in.
class CVTCountryCodeOperation : public CVTUrlJsonConnOperation {
public:
    std::optional<std::string> ip;
    std::optional<PublicAddress> public_address;

    UrlRequest make_request() override;
    void complete(std::optional<nlohmann::json> result, std::optional<UrlResponse> response,
                  std::optional<CVTError> error) override;
};

// The public address: the check page first, the public-IP service only when the page gave none. Finishes with
// the address text, the public-IP service's object, or nothing.
class CVTAllIpOperation : public CVTOperation<PublicAddress> {
public:
    void execute() override;
};

}  // namespace vantor
