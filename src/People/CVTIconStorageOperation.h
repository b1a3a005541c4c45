#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CVTIconFetchOperation.h"
#include "Core/Network/CVTUrlConnOperation.h"

namespace vantor {

// A picture found for a domain, and the domain.
struct CVTStorageIconDomain {
    std::string domain;
    AvatarImagePtr image;
};

// The custom icons of well-known senders: a table of texts found in a sender's domain and our own pictures,
// built once and only read afterwards. Matched in the table's order.
class CVTCustomIcons {
public:
    static CVTCustomIcons& shared();
    CVTCustomIcons() { fill_table(); }

    void fill_table();
    void add_icon(const std::string& picture, const std::string& key);
    // The picture of the first key, in the table's order, that occurs in the text (case-sensitive).
    AvatarImagePtr icon_for_text(const std::string& text) const;
    const std::vector<std::pair<std::string, AvatarImagePtr>>& table() const { return custom_icons_; }

    // The mail provider's domains and its one sender that still gets its custom icon.
    static constexpr const char* provider_company_domain = "google.com";
    static constexpr const char* provider_mail_domain = "gmail.com";
    static constexpr const char* provider_no_reply = "no-reply@accounts.google.com";

private:
    std::vector<std::pair<std::string, AvatarImagePtr>> custom_icons_;
};

// The custom icon of a mail and the domain it stands for; nothing for the provider's and other shared domains.
std::optional<CVTStorageIconDomain> custom_icon_for_mail(const std::string& mail);

class CVTIconStorageCustomIconOperation : public CVTOperation<CVTStorageIconDomain> {
public:
    std::optional<std::string> mail;
    void execute() override;
};

// One request to the icon storage service for a domain. Only a success holding a picture is an answer.
class CVTIconStorageConnOperation : public CVTUrlConnOperation<CVTStorageIconDomain> {
public:
    std::optional<std::string> domain;
    UrlRequest make_request() override;
    CVTStorageIconDomain parse_data(const UrlBody& body) override;
    void complete(std::optional<CVTStorageIconDomain> result, std::optional<UrlResponse> response,
                  std::optional<CVTError> error) override;

    // The request body: {"domain": the domain, "version": 1}.
    static std::string request_body(const std::string& domain);
};

// The answer of the storage source: the nearest step before it that found a picture for a domain.
class CVTIconFetchStorageOperation : public CVTIconSourceOperation {
public:
    std::optional<std::string> mail;
    // The answers of the steps before it, in chain order, each read when this step runs.
    std::vector<std::function<std::optional<CVTStorageIconDomain>()>> earlier;
    void execute() override;
};

// The icon storage source: the custom icon, then the service for the parent domain and for the domain.
class CVTIconStorageOperation : public CVTIconSourceOperation {
public:
    std::optional<std::string> mail;
    void execute() override;
};

}  // namespace vantor
