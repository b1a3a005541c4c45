#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Accounts/Google/CVTUrlServiceConnGmailOperation.h"
#include "CVTIconFetchOperation.h"
#include "Store/Shadows/CVTAccountShadow.h"

namespace vantor {

// Whether a photo link may receive an account's authorised request: https to a Google host of the allow-list,
// with no user part and the standard port. A link taken from data goes nowhere else.
bool is_allowed_photo_url(const std::string& url);

// The download of one account's photo link of the sender, with the account's authorised fetcher.
// Its result is the picture's bytes, once they decode as a picture within the limits.
class CVTGmailIconConnOperation : public CVTUrlServiceConnGmailOperation<std::string> {
public:
    std::optional<std::vector<std::string>> photo_links;

    // The first link, as stored, whose decoded and lower-cased text names the account's mail and which may
    // receive the request.
    std::optional<std::string> pick_photo_url();
    bool should_execute() override;
    std::optional<std::string> request_url() override;
    // Exactly the photo allow-list (is_allowed_photo_url), in place of the settings' hosts of the other requests.
    bool accepts_url(const std::string& url) override;
    std::string parse_response(const std::string& body) override;
};

// One account: its photo links of the sender, then the download.
class CVTIconSingleAccountGmailOperation : public CVTOperation<AvatarImagePtr> {
public:
    std::optional<std::string> mail;
    std::shared_ptr<CVTAccountShadow> account_shadow;
    void execute() override;
};

// Every enabled Gmail account in turn until one gives a picture.
class CVTIconMultipleAccountsGmailOperation : public CVTIconSourceOperation {
public:
    std::optional<CVTIconShadow> mail_icon;
    std::optional<std::vector<std::shared_ptr<CVTAccountShadow>>> accounts;
    void execute() override;
};

// The Gmail contact photo source.
class CVTIconGmailOperation : public CVTIconSourceOperation {
public:
    std::optional<CVTIconShadow> mail_icon;
    void execute() override;
};

}  // namespace vantor
