/*
 * Turns a sender's mail into a Gravatar address, downloads the picture and wraps it in the common
 * source answer. The source operation chains two steps: the request, whose result feed passes on,
 * and the answer step, which reports a valid answer with or without a picture. The feed has to be
 * set up before run_steps starts the chain.
 */
#include "CVTIconGravatarOperation.h"

#include "AvatarSettings.h"
#include "Core/Operations/CVTComposite.h"
#include "Core/Utilities/StringHelpers.h"
#include "Platform/Google/UrlCoding.h"

namespace vantor {

std::string gravatar_key(const std::string& mail) { return md5_hex(normalised_key(mail)); }

UrlRequest CVTIconGravatarConnOperation::make_request() {
    if (!mail) throw CVTError(operation_error::invalid_input);
    auto base = AvatarSettings::current().gravatar_url;
    if (base.empty()) throw CVTError(data_error::unsupported_configuration);
    // The key is appended directly, so the configured base must already end with its separator.
    // Without d=404 Gravatar would send a placeholder, which would decode and pass for the
    // sender's own picture.
    std::string url = base + gravatar_key(*mail) + "?s=256&d=404";
    if (!is_acceptable_service_url(url)) throw CVTError(operation_error::invalid_parameter);
    UrlRequest request(url);
    request.timeout_seconds = url_timeout_seconds;
    request.max_body_bytes = ImageLimits{}.max_bytes;
    request.redirects = UrlRedirects::none;
    return request;
}

AvatarImagePtr CVTIconGravatarConnOperation::parse_data(const UrlBody& body) { return decode_image(body); }

void CVTIconGravatarConnOperation::complete(std::optional<AvatarImagePtr> result, std::optional<UrlResponse> response,
                                            std::optional<CVTError> error) {
    // Only a success holding a picture counts: a 404 or an error page is no picture.
    const bool success = response && response->status >= 200 && response->status < 300;
    // Bytes that do not decode arrive as a result holding a null picture, hence the test of the
    // pointer inside the optional.
    if (error || !success || !result || !*result) return finish(std::nullopt, std::move(error));
    finish(std::move(result), std::nullopt);
}

void CVTIconFetchGravatarOperation::execute() {
    if (!mail) throw CVTError(operation_error::invalid_input);
    CVTIconFetch answer;
    answer.mail = mail;
    answer.icon_type = icon_module_type::icon_gravatar;
    answer.valid = true;
    // The field stays unset when the request gave nothing, and the answer then goes out valid but
    // without a picture.
    if (image) answer.image = *image;
    finish_result(std::move(answer));
}

void CVTIconGravatarOperation::execute() {
    if (!mail) throw CVTError(operation_error::invalid_input);
    auto answer = make_op<CVTIconFetchGravatarOperation>();
    answer->mail = mail;
    // Without its setting the service is not asked: the answer holds no picture.
    if (AvatarSettings::current().gravatar_url.empty()) {
        return run_steps(*this, ChildrenRules::independent(), last_result{}, answer);
    }
    auto request = make_op<CVTIconGravatarConnOperation>();
    request->mail = mail;
    request->log_error = false;
    feed(request, answer, &CVTIconFetchGravatarOperation::image);
    run_steps(*this, ChildrenRules::independent(), last_result{}, request, answer);
}

}  // namespace vantor
