// A request head as the sign-in's loopback listener receives it, and the query of a redirect taken apart the
// way the sign-in reads it.
#include "Accounts/SignIn/LoopbackRedirectListener.h"
#include "Accounts/SignIn/RedirectRequest.h"
#include "FuzzInput.h"
#include "Platform/Google/UrlCoding.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto request = read_redirect_request(fuzz::text(data, size), LoopbackRedirectListener::redirect_path);
    std::string_view query = request.query;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        auto equals = pair.find('=');
        percent_decode(pair.substr(0, equals));
        if (equals != std::string_view::npos) percent_decode(pair.substr(equals + 1));
    }
    return 0;
}
