/*
 * Builds the newsletter sign-up POST and judges the reply to it. make_request() takes one copy of
 * the settings, lets make_body() gather address, IP and locale, and throws when a needed setting
 * is empty or the URL is not acceptable. handle_response() later compares the reply with the
 * configured success word and finishes the operation through complete().
 */
#include "CVTCloudFunctionChimpOperation.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "Accounts/Network/ServiceUrl.h"
#include "Platform/Google/UrlCoding.h"
#include "CVTLocalInfo.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/Log.h"
#include "LocalInfoSettings.h"
#include "Platform/Foundation/AsciiCase.h"

namespace vantor {

namespace {
std::string base64(const std::string& bytes) {
    // g_autofree releases the GLib buffer on return, after its text has been copied into the
    // returned string.
    g_autofree gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    return encoded ? encoded : "";
}

}  // namespace

nlohmann::json CVTCloudFunctionChimpOperation::make_body(const std::string& api_key) {
    if (!mail || !mail_chimp_list) throw CVTError(data_error::missing_email);
    auto& shared = CVTLocalInfo::shared();
    // An ip set by the caller wins, then the shared one, then the table of the look-up that ran
    // before. What is found stays in `ip`, so a second call builds the body with the same address.
    // With no source the body simply lacks CONFIRM_IP.
    if (!ip) {
        ip = shared.my_ip();
        if (!ip && local_info) {
            if (auto it = local_info->find("ip"); it != local_info->end()) ip = it->second;
        }
    }
    LocaleInfo where = locale ? *locale : LocaleInfo::current();

    nlohmann::json body;
    body["list_id"] = mail_chimp_list->name;
    body["api_key"] = api_key;
    body["mail"] = *mail;
    if (ip) body["CONFIRM_IP"] = *ip;
    // Only the time zone changes case here: "Europe/Paris" goes out as "EUROPE/PARIS".
    body["TIMEZONE"] = ascii_upper(where.time_zone);
    if (where.region) {
        body["CC"] = *where.region;
        if (where.country_name) body["COUNTRY"] = *where.country_name;
    }
    if (where.language) body["LANGUAGE"] = *where.language;
    // The "_R" values come from the IP look-ups, while CC and COUNTRY come from the locale. The
    // two can differ, for example CC "FR" with CC_R "DE" for a French machine abroad.
    if (auto value = shared.my_country_code()) body["CC_R"] = *value;
    if (auto value = shared.my_country_name()) body["COUNTRY_R"] = *value;
    if (auto value = shared.my_continent_code()) body["CONTINENT_R"] = *value;
    auto& config = CVTConfig::shared();
    if (auto family = config.device_family()) body["DEVICE"] = *family;
    body["ADD"] = 1;
    body["GDPR"] = 1;
    if (config.app_id) body["APPID"] = *config.app_id;
    return body;
}

UrlRequest CVTCloudFunctionChimpOperation::make_request() {
    auto settings = LocalInfoSettings::current();
    // make_body() has to run before the configuration check: it throws when mail_chimp_list is
    // null, and the check reads mail_chimp_list->name.
    auto body = make_body(settings.mailing_list_api_key);
    // Without the publisher's configuration there is nowhere to send the address.
    if (settings.newsletter_function_url.empty() || settings.mailing_list_api_key.empty() ||
        mail_chimp_list->name.empty() || settings.function_access_header.empty() ||
        settings.function_credential.empty() || settings.function_success_word.empty()) {
        throw CVTError(data_error::unsupported_configuration);
    }
    auto url = settings.newsletter_url();
    if (!is_acceptable_service_url(url)) throw CVTError(gmail_error::invalid_url);
    std::string text;
    try {
        // dump() throws type_error when a string in the body is not valid UTF-8; callers get it as
        // a CVTError in the json domain.
        text = body.dump();
    } catch (const nlohmann::json::type_error& error) {
        throw CVTError::platform(error_domain::json, error.id, "The sign-up body cannot be written as JSON.");
    }
    UrlRequest request(url, "POST",
                       {{"Content-Type", "application/json; charset=utf-8"},
                        {settings.function_access_header, base64(settings.function_credential)},
                        {"Content-Length", std::to_string(text.size())}},
                       text);
    request.timeout_seconds = url_timeout_seconds;
    return request;
}

void CVTCloudFunctionChimpOperation::handle_response(std::optional<UrlBody> body, std::optional<UrlResponse> response,
                                                     std::optional<CVTError> error) {
    if (error || !body || body->empty() || !is_utf8(*body)) {
        complete(std::nullopt, std::move(response), std::move(error));
        return;
    }
    // The whole body must equal the word, so even an added line break counts as a refusal.
    if (*body == LocalInfoSettings::current().function_success_word) {
        complete(*body, std::move(response), std::nullopt);
        return;
    }
    vantor::log_error("CVTCloudFunctionChimpOperation error " + *body);
    complete(std::nullopt, std::move(response), CVTError(data_error::server_registration));
}

}  // namespace vantor
