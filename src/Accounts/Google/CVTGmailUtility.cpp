/*
 * Supplies what a Google sign-in needs and sorts the outcome of batch calls. The requested scopes
 * are one process-wide list behind a mutex: it starts as default_scopes, set_scopes replaces it,
 * and authorization_request reads it at the moment of the call. The batch functions hold no state;
 * they flatten the results' maps of failures or successes into plain lists.
 */
#include "CVTGmailUtility.h"

#include <mutex>

#include "Core/Singletons/Log.h"
#include "Platform/Google/GoogleSettings.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

namespace {
// Google's published scope identifiers.
constexpr const char* kOpenId = "openid";
constexpr const char* kProfile = "profile";
constexpr const char* kMail = "https://mail.google.com/";
constexpr const char* kEmail = "https://www.googleapis.com/auth/userinfo.email";
constexpr const char* kCalendar = "https://www.googleapis.com/auth/calendar";
constexpr const char* kSettingsBasic = "https://www.googleapis.com/auth/gmail.settings.basic";

// The scopes the sign-in asks for, set at launch.
struct RequestedScopes {
    std::mutex mutex;
    std::vector<std::string> scopes = CVTGmailUtility::default_scopes();
};
RequestedScopes& requested_scopes() { return shared_object<RequestedScopes>(); }
}  // namespace

std::string CVTGmailUtility::client_id() { return GoogleSettings::current().client_id; }

std::string CVTGmailUtility::client_secret() { return GoogleSettings::current().client_secret; }

// Only what the client reads or changes: the account's identity, its mail, its send-as addresses (aliases)
// and its calendar (invitation answers). Nothing reads contacts or sharing settings, so neither is asked for.
std::vector<std::string> CVTGmailUtility::default_scopes() {
    return {kOpenId, kProfile, kMail, kEmail, kCalendar, kSettingsBasic};
}

// The default list without the user-info address scope: five scopes instead of six.
std::vector<std::string> CVTGmailUtility::launch_scopes() {
    return {kOpenId, kProfile, kMail, kSettingsBasic, kCalendar};
}

// Returns a copy made under the lock, so the caller can go through it while another thread calls
// set_scopes.
std::vector<std::string> CVTGmailUtility::scopes() {
    auto& requested = requested_scopes();
    std::lock_guard lock(requested.mutex);
    return requested.scopes;
}

// Replaces the list as a whole and merges nothing. Requests already built keep the scopes they
// were made with.
void CVTGmailUtility::set_scopes(std::vector<std::string> scopes) {
    auto& requested = requested_scopes();
    std::lock_guard lock(requested.mutex);
    requested.scopes = std::move(scopes);
}

AuthorizationRequest CVTGmailUtility::authorization_request(const std::optional<std::string>& login_hint,
                                                            const std::string& redirect_uri) {
    OAuthClient client(GoogleSettings::current());
    auto request = client.authorization_request(scopes(), redirect_uri, login_hint);
    if (!request) throw request.error();
    return std::move(*request);
}

// With ignored_code 404, a batch that failed with 404 and 500 yields only the 500; with keep_all
// it yields both. A dropped failure is not logged either. The call ids are lost here, so a caller
// that must know which call failed has to read the batch result itself.
std::vector<GoogleError> CVTGmailUtility::collect_batch_errors(const std::vector<BatchResult>& results,
                                                               long ignored_code, bool keep_all) {
    std::vector<GoogleError> errors;
    for (const auto& result : results) {
        for (const auto& [id, failure] : result.failures) {
            if (!keep_all && failure.code() == ignored_code) continue;
            log_error("collect_batch_errors batch error " + failure.description());
            errors.push_back(failure);
        }
    }
    return errors;
}

std::vector<CVTError> CVTGmailUtility::batch_foundation_errors(const BatchResult& result) {
    std::vector<CVTError> errors;
    // The 0 has no effect, because keep_all is set and the code is then not compared.
    for (const auto& failure : collect_batch_errors({result}, 0, true)) errors.push_back(failure.error);
    return errors;
}

// Failed calls leave no gap, so the list can be shorter than the batch and a position in it does
// not tell which call it answers.
std::vector<nlohmann::json> CVTGmailUtility::collect_batch_successes(const std::vector<BatchResult>& results) {
    std::vector<nlohmann::json> successes;
    for (const auto& result : results) {
        for (const auto& [id, reply] : result.successes) successes.push_back(reply.json());
    }
    return successes;
}

}  // namespace vantor
