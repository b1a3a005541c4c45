/*
 * Holds the IP look-ups: two ways to learn the public address, and one that locates an address.
 * CVTAllIpOperation tries the check page, then the JSON service, and passes on text or an object.
 * CVTCountryCodeOperation accepts both forms and checks the address before putting it into its
 * URL. The requests share lookup_request(), and the two JSON look-ups share finish_with_object().
 */
#include "IpLookupOperations.h"

#include <nlohmann/json.hpp>

#include "Accounts/Network/ServiceUrl.h"
#include "Platform/Google/UrlCoding.h"
#include "CVTLocalInfo.h"
#include "LocalInfoSettings.h"

namespace vantor {

namespace {
// The URL is checked on every request, so settings that did not come through load() are covered
// too.
UrlRequest lookup_request(const std::string& url) {
    if (!is_acceptable_service_url(url)) throw CVTError(gmail_error::invalid_url);
    UrlRequest request(url);
    request.timeout_seconds = CVTUrlConnOperationBase::url_timeout_seconds;
    return request;
}

// Strips spaces and tabs only; a line break stays and makes the later address check fail. Text of
// blanks alone gives an empty string. For "\t ab " first is 2 and last is 3, so two characters are
// kept.
std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A JSON object reply is the result; anything else that is not a transport error is missing data.
void finish_with_object(CVTUrlJsonConnOperation& op, std::optional<nlohmann::json> result,
                        std::optional<CVTError> error) {
    // A transport error is passed on unchanged. Valid JSON of another kind, such as an array,
    // becomes missing_data.
    if (error) return op.finish(std::nullopt, std::move(error));
    if (result && result->is_object()) return op.finish_result(std::move(*result));
    op.finish(std::nullopt, CVTError(data_error::missing_data));
}
}  // namespace

UrlRequest CVTGetDynIpOperation::make_request() { return lookup_request(LocalInfoSettings::current().dyn_ip_url); }

std::optional<std::string> CVTGetDynIpOperation::address_in_page(const std::string& page) {
    static const std::string marker = "Address:";
    auto first = page.find(marker);
    if (first == std::string::npos) return std::nullopt;
    auto rest_start = first + marker.size();
    // A second marker makes the page ambiguous, so no address is taken rather than guessing which
    // one is meant.
    if (page.find(marker, rest_start) != std::string::npos) return std::nullopt;
    std::string rest = page.substr(rest_start);
    // The address ends at the next tag: from "Address: X</body>" the rest is " X</body>", cut to "
    // X" and trimmed to "X". Without a tag the rest of the page is tried.
    auto angle = rest.find('<');
    if (angle != std::string::npos) rest.resize(angle);
    auto address = trimmed(rest);
    // The reply travels on into another service's URL: only an address goes on.
    if (!is_ip_address(address)) return std::nullopt;
    return address;
}

void CVTGetDynIpOperation::handle_response(std::optional<UrlBody> body, std::optional<UrlResponse> response,
                                           std::optional<CVTError> error) {
    if (error) {
        complete(std::nullopt, std::move(response), std::move(error));
        return;
    }
    if (!body || body->empty() || !is_utf8(*body)) {
        complete(std::nullopt, std::move(response), CVTError(data_error::missing_data));
        return;
    }
    // A readable page without a usable address finishes with neither result nor error, which lets
    // the chain go on to the next service.
    auto address = address_in_page(*body);
    complete(std::move(address), std::move(response), std::nullopt);
}

UrlRequest CVTGetMyIpOperation::make_request() { return lookup_request(LocalInfoSettings::current().my_ip_url); }

void CVTGetMyIpOperation::complete(std::optional<nlohmann::json> result, std::optional<UrlResponse>,
                                   std::optional<CVTError> error) {
    finish_with_object(*this, std::move(result), std::move(error));
}

UrlRequest CVTCountryCodeOperation::make_request() {
    // The first source that exists is used and kept in `ip`. The fed-in address is looked at only
    // when there is no shared one, even if the shared one then proves invalid.
    if (!ip) {
        if (auto shared_ip = CVTLocalInfo::shared().my_ip()) {
            ip = shared_ip;
        } else if (public_address) {
            // contains() has to come before the brackets: on a mutable JSON object operator[]
            // would insert a null "ip" for a missing key.
            if (auto* object = std::get_if<nlohmann::json>(&*public_address);
                object && object->is_object() && object->contains("ip") && (*object)["ip"].is_string()) {
                ip = (*object)["ip"].get<std::string>();
            } else if (auto* text = std::get_if<std::string>(&*public_address)) {
                ip = *text;
            }
        }
    }
    // This check covers all three sources, including a service's "ip" text that nothing has
    // verified so far.
    if (!ip || !is_ip_address(*ip)) throw CVTError(data_error::missing_data);
    auto settings = LocalInfoSettings::current();
    if (settings.geolocation_api_key.empty()) throw CVTError(data_error::unsupported_configuration);
    return lookup_request(url_with_query(settings.geolocation_url, {{"ip", *ip}, {"auth", settings.geolocation_api_key}}));
}

void CVTCountryCodeOperation::complete(std::optional<nlohmann::json> result, std::optional<UrlResponse>,
                                       std::optional<CVTError> error) {
    finish_with_object(*this, std::move(result), std::move(error));
}

void CVTAllIpOperation::execute() {
    auto dyn = make_op<CVTGetDynIpOperation>();
    auto my = make_op<CVTGetMyIpOperation>();
    // A result from the check page ends the chain, so the second service is not asked needlessly.
    dyn->interrupt_chain_on_result = true;
    for (auto& child : std::initializer_list<Ptr>{dyn, my}) make_independent(*child);
    // The last step that found something wins: the service's object, else the page's address.
    add_children({dyn, my});
    sub_queue().set_max_concurrent(1);
    std::weak_ptr<CVTBaseOperation> weak = shared_self();
    chain(sub_queue(), {dyn, my}, children_result_completion(shared_self(), [weak, dyn, my](const std::vector<Ptr>&) {
        auto self = weak.lock();
        if (!self) return;
        if (auto object = my->typed_result()) return self->finish_result(PublicAddress(std::move(*object)));
        if (auto text = dyn->typed_result()) return self->finish_result(PublicAddress(std::move(*text)));
        // Finding no address is not an error: the operation ends without a result, and
        // CVTCountryCodeOperation then relies on its other sources.
        self->finish();
    }));
}

}  // namespace vantor
