#pragma once
#include <memory>
#include <optional>
#include <string>

#include "CVTAccountInfo.h"
#include "Core/Network/CVTUrlConnOperation.h"

namespace vantor {

// The user-info picture. The URL comes from a reply, so it is fetched as a plain GET: no authorization
// header, HTTPS only (plain HTTP to loopback for the test server), at most max_picture_bytes.
class CVTFetchPictureOperation : public CVTUrlConnOperation<> {
public:
    static constexpr std::size_t max_picture_bytes = 5 * 1024 * 1024;
    std::optional<std::string> picture_url;

    UrlRequest make_request() override;
    void complete(std::optional<std::string> result, std::optional<UrlResponse> response,
                  std::optional<CVTError> error) override;
};

// Who signed in: the Gmail profile, the user info and the picture, none of whose failures stops the others.
// Finishes with a std::shared_ptr<CVTAccountInfo>.
class CVTFetchAccountInfoOperation : public CVTOperation<std::shared_ptr<CVTAccountInfo>> {
public:
    std::shared_ptr<CVTSignInResult> service;
    void execute() override;
};

}  // namespace vantor
