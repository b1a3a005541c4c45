#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Google/AuthState.h"
#include "Platform/Google/Resources/GmailPages.h"

namespace vantor {

class CVTGoogleServiceFetcher;

// A signed-in authorization: the OAuth state and who it belongs to, as the identity token says.
struct CVTAuthorizationSession {
    AuthState state;
    std::string user_id;
    std::string user_email;
    std::string email_verified;

    // The user id ("sub"), e-mail and its verified marker from the state's identity token, when it has one.
    static std::shared_ptr<CVTAuthorizationSession> from_state(AuthState state);
};

// What the browser sign-in gives the next step: the new session and services made with it.
struct CVTSignInResult {
    std::shared_ptr<CVTAuthorizationSession> session;
    std::shared_ptr<CVTGoogleServiceFetcher> fetcher;
};

// What was learnt about the signed-in user.
class CVTAccountInfo {
public:
    std::optional<gmail::Profile> profile;
    std::optional<gmail::UserInfo> user_info;
    std::optional<std::vector<std::uint8_t>> picture_data;
    std::shared_ptr<CVTAuthorizationSession> auth;

    // The session's e-mail, else the profile's address, else the user info's e-mail (non-empty texts).
    std::optional<std::string> email() const;
    // The session's user id, else the user info's id.
    std::optional<std::string> user_id() const;
};

}  // namespace vantor
