#pragma once
#include <optional>
#include <string>

#include "CVTIconFetchOperation.h"
#include "Core/Network/CVTUrlConnOperation.h"

namespace vantor {

// The Gravatar key of a mail: the MD5 of the normalised mail in lower-case hexadecimal.
std::string gravatar_key(const std::string& mail);

// The request to Gravatar: a 256-pixel picture, or 404 when the address has none. Bytes that are no picture, an
// error status or a picture over the limits give no result.
class CVTIconGravatarConnOperation : public CVTUrlConnOperation<AvatarImagePtr> {
public:
    std::optional<std::string> mail;
    UrlRequest make_request() override;
    AvatarImagePtr parse_data(const UrlBody& body) override;
    void complete(std::optional<AvatarImagePtr> result, std::optional<UrlResponse> response,
                  std::optional<CVTError> error) override;
};

// The answer of the Gravatar source, with the picture the request gave.
class CVTIconFetchGravatarOperation : public CVTIconSourceOperation {
public:
    std::optional<std::string> mail;
    std::optional<AvatarImagePtr> image;
    void execute() override;
};

// The Gravatar source: the request, then the answer; network failures give an answer without picture.
class CVTIconGravatarOperation : public CVTIconSourceOperation {
public:
    std::optional<std::string> mail;
    void execute() override;
};

}  // namespace vantor
