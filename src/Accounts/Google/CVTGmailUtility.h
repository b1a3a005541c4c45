#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Google/BatchResult.h"
#include "Platform/Google/OAuthClient.h"

namespace vantor {

// The application's OAuth client values and sign-in scopes, the browser authorisation request, and the
// functions over batch results that the request operations share.
class CVTGmailUtility {
public:
    CVTGmailUtility() = delete;

    // The registered client identifier and secret: settings of the build or of "services.ini", never logged.
    static std::string client_id();
    static std::string client_secret();

    // The scopes asked for at sign-in; the launch may replace them before any sign-in.
    static std::vector<std::string> scopes();
    static void set_scopes(std::vector<std::string> scopes);
    // The scopes of a fresh process (with the user-info address), and those the launch configuration asks for.
    static std::vector<std::string> default_scopes();
    static std::vector<std::string> launch_scopes();

    // A fresh authorisation request for the browser, coming back to the loopback redirect URI; the login hint
    // becomes "login_hint". Throws invalid_url of gmail_error for a redirect that is not a loopback URL, and
    // missing_configuration of login_error without a client identifier.
    static AuthorizationRequest authorization_request(const std::optional<std::string>& login_hint,
                                                      const std::string& redirect_uri);

    // The failures of the batches, in result order; unless keep_all, those whose code equals ignored_code are
    // dropped. Each kept failure is logged.
    static std::vector<GoogleError> collect_batch_errors(const std::vector<BatchResult>& results, long ignored_code,
                                                         bool keep_all);
    // Every failure of one batch as the error value operations carry, each logged.
    static std::vector<CVTError> batch_foundation_errors(const BatchResult& result);
    // The returned objects of the batches, in result order.
    static std::vector<nlohmann::json> collect_batch_successes(const std::vector<BatchResult>& results);
};

// The code a delete's batch ignores among its failures: a call the batch reply left out.
inline constexpr long batch_unexpected_response_code = batch_missing_part_code;

}  // namespace vantor
