/*
 * Finds a picture for a sender's domain, first in a built-in table of well-known senders and then,
 * if configured, at an icon storage service. The source operation builds a chain of the table
 * step, up to two service requests and a closing answer step. A request that finds a picture ends
 * the asking, while the table step does not, so a service picture takes precedence over the
 * table's. The closing step reads the earlier results through stored functions, which are called
 * only once it runs.
 */
#include "CVTIconStorageOperation.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "AvatarSettings.h"
#include "Core/Operations/CVTComposite.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/AsciiCase.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Platform/Google/UrlCoding.h"
#include "Platform/System/AppResources.h"

namespace vantor {

namespace {

bool ends_with(const std::string& text, std::string_view end) { return text.ends_with(end); }

}  // namespace

CVTCustomIcons& CVTCustomIcons::shared() { return shared_object<CVTCustomIcons>(); }

// A key is a piece of text looked for anywhere in the domain. With its closing dot "yahoo." is
// found in both "yahoo.com" and "yahoo.de". Rows may share a picture under different keys, and
// since the first matching row wins, a more specific key has to stand before a general one that it
// contains.
void CVTCustomIcons::fill_table() {
    static const std::pair<const char*, const char*> rows[] = {
        {"amazon", "amazon."},         {"aol", "aol."},
        {"facebook", "facebookmail."}, {"facebook", "facebook."},
        {"tenderapp", "tenderapp."},   {"appnet", ".app."},
        {"twitter", "twitter."},       {"itunes", "itunes."},
        {"yahoo", "yahoo."},           {"icloud", "icloud."},
        {"icloud", "me.com"},          {"icloud", "mac.com"},
        {"delicious", "delicious."},   {"digg", "digg."},
        {"dropbox", "dropbox."},       {"flickr", "flickr."},
        {"skype", "skype."},           {"foursquare", "foursquare."},
        {"instagram", "instagram."},   {"linkedin", "linkedin."},
        {"myspace", "myspace."},       {"path", "path."},
        {"dribbbler", "dribbbler."},   {"picasa", "picasa."},
        {"pininterest", "pininterest."}, {"stumble", "stumblemail."},
        {"vimeo", "vimeo."},           {"yelp", "yelp."},
        {"youtube", "youtube."},       {"hockey", "hockeyapp."},
        {"spotify", "spotifymail."},   {"aboutme", "mail.about.me"},
        {"dropbox", "dropboxmail."},   {"chase", "alerts.chase.com"},
        {"twitch", "twitch."},         {"googlecom", provider_company_domain},
        {"googlecom", "googlemail.com"}};
    for (const auto& [picture, key] : rows) add_icon(picture, key);
}

// A picture that is missing or does not decode is skipped with a warning, so one bad resource
// costs only its own row. For a repeated key the first picture stays. The table has no lock, so
// additions belong before other threads start reading it.
void CVTCustomIcons::add_icon(const std::string& picture, const std::string& key) {
    auto resource = app_resource_image("custom-" + picture);
    auto image = resource ? decode_image(std::string_view(reinterpret_cast<const char*>(resource->data().data()),
                                                          resource->data().size()))
                          : nullptr;
    if (!image) {
        log_warn("missing image for " + picture);
        return;
    }
    for (const auto& [known, _] : custom_icons_) {
        if (known == key) {
            log_warn("image already present for " + key);
            return;
        }
    }
    custom_icons_.emplace_back(key, std::move(image));
}

AvatarImagePtr CVTCustomIcons::icon_for_text(const std::string& text) const {
    for (const auto& [key, image] : custom_icons_) {
        if (text.find(key) != std::string::npos) return image;
    }
    return nullptr;
}

std::optional<CVTStorageIconDomain> custom_icon_for_mail(const std::string& mail) {
    auto domain = mail_domain(mail);
    if (!domain) return std::nullopt;
    auto parent = mail_parent_domain(mail);
    const std::string d = ascii_lower(*domain);
    // Shared domains: a sender there is a person, not the service.
    if (ends_with(d, CVTCustomIcons::provider_company_domain) &&
        ascii_lower(mail).find(CVTCustomIcons::provider_no_reply) == std::string::npos) {
        return std::nullopt;
    }
    // Only the end of the domain is compared, so subdomains are covered as well. "yahoo.co.uk"
    // gets no custom icon, although the table has a key that occurs in it.
    if (ends_with(d, CVTCustomIcons::provider_mail_domain) || ends_with(d, "co.uk") || ends_with(d, "com.au")) {
        return std::nullopt;
    }
    auto& icons = CVTCustomIcons::shared();
    // The domain returned is the one whose text matched, so the answer can tell a match on the
    // full domain from one on its parent.
    if (auto image = icons.icon_for_text(*domain)) return CVTStorageIconDomain{*domain, image};
    if (parent) {
        if (auto image = icons.icon_for_text(*parent)) return CVTStorageIconDomain{*parent, image};
    }
    return std::nullopt;
}

void CVTIconStorageCustomIconOperation::execute() {
    if (!mail) throw CVTError(operation_error::invalid_input);
    finish(custom_icon_for_mail(*mail), std::nullopt);
}

std::string CVTIconStorageConnOperation::request_body(const std::string& domain) {
    return nlohmann::json{{"domain", domain}, {"version", 1}}.dump();
}

UrlRequest CVTIconStorageConnOperation::make_request() {
    if (!domain) throw CVTError(operation_error::invalid_input);
    auto settings = AvatarSettings::current();
    // The settings are read anew when the request is built, so they are checked here too, although
    // the source operation looked at them when it built the chain.
    if (!settings.storage_configured() || !is_acceptable_service_url(settings.storage_url)) {
        throw CVTError(data_error::unsupported_configuration);
    }
    const std::string body = request_body(*domain);
    // Base64 turns the credential into plain ASCII that fits a header value. The length is passed
    // explicitly, so a zero byte inside would not cut it short. g_autofree releases the text when
    // the method is left.
    g_autofree gchar* credential = g_base64_encode(reinterpret_cast<const guchar*>(settings.storage_credential.data()),
                                                  settings.storage_credential.size());
    // The body is built beforehand because Content-Length must give its size in bytes, which
    // size() does even when the domain holds characters outside ASCII.
    UrlRequest request(settings.storage_url, "POST",
                       {{"Content-Type", "application/json; charset=utf-8"},
                        {settings.storage_auth_header, credential},
                        {"Content-Length", std::to_string(body.size())}},
                       body);
    request.timeout_seconds = url_timeout_seconds;
    request.max_body_bytes = ImageLimits{}.max_bytes;
    // The request carries the credential, so a redirect must not take it to an address that the
    // check above has not seen.
    request.redirects = UrlRedirects::none;
    return request;
}

CVTStorageIconDomain CVTIconStorageConnOperation::parse_data(const UrlBody& body) {
    // The image is null when the bytes do not decode; complete then drops the whole result.
    return CVTStorageIconDomain{domain.value_or(""), decode_image(body)};
}

void CVTIconStorageConnOperation::complete(std::optional<CVTStorageIconDomain> result,
                                           std::optional<UrlResponse> response, std::optional<CVTError> error) {
    // An error page is no answer: it must not hide the whole-domain request or the custom icon.
    const bool success = response && response->status >= 200 && response->status < 300;
    // Finishing without a result also means that interrupt_chain_on_result does not take effect,
    // so the next domain is still asked.
    if (error || !success || !result || !result->image) return finish(std::nullopt, std::move(error));
    finish(std::move(result), std::nullopt);
}

void CVTIconFetchStorageOperation::execute() {
    std::optional<CVTStorageIconDomain> found;
    // Goes from the last step back to the first and stops at the first result. If the parent
    // domain's request succeeded, the domain's own request has no result, and the parent's picture
    // is taken before the custom icon is looked at.
    for (auto it = earlier.rbegin(); it != earlier.rend() && !found; ++it) found = (*it)();
    if (!mail) throw CVTError(operation_error::invalid_input);
    CVTIconFetch answer;
    answer.mail = mail;
    answer.icon_type = icon_module_type::icon_storage;
    // The answer is valid even when no step found anything; it then has no domain and no picture.
    answer.valid = true;
    if (found) {
        answer.domain = found->domain;
        answer.image = found->image;
    }
    finish_result(std::move(answer));
}

void CVTIconStorageOperation::execute() {
    if (!mail) throw CVTError(operation_error::invalid_input);
    std::vector<Ptr> steps;
    auto custom = make_op<CVTIconStorageCustomIconOperation>();
    custom->mail = mail;
    steps.push_back(custom);
    std::vector<std::function<std::optional<CVTStorageIconDomain>()>> answers{[custom] { return custom->typed_result(); }};
    // Without the service's settings only the custom icon is asked.
    if (AvatarSettings::current().storage_configured()) {
        // The parent domain comes first: for a sender at "news.example.com" the service is asked
        // for "example.com", and for the full domain only if that gave no picture.
        for (auto domain : {mail_parent_domain(*mail), mail_domain(*mail)}) {
            // A domain that is absent or not usable as a path segment gets no request, so the
            // chain may hold two requests, one or none.
            if (!domain || !safe_path_segment(*domain)) continue;
            auto request = make_op<CVTIconStorageConnOperation>();
            request->domain = domain;
            request->interrupt_chain_on_result = true;
            steps.push_back(request);
            // The function shares ownership of the request, so its result can still be read when
            // the answer step runs. Reading it here would be too early, as nothing has run yet.
            answers.push_back([request] { return request->typed_result(); });
        }
    }
    auto answer = make_op<CVTIconFetchStorageOperation>();
    answer->mail = mail;
    answer->earlier = std::move(answers);
    // A successful request interrupts the chain, and this step must run all the same, since it
    // alone turns the found picture into the source's answer.
    answer->ensure_execution = true;
    steps.push_back(answer);
    run_steps(*this, ChildrenRules::independent(),
              [answer]() -> std::optional<CVTIconFetch> { return answer->typed_result(); }, steps);
}

}  // namespace vantor
