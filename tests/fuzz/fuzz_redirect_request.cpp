// A request head as the sign-in's loopback listener receives it, and the query of a redirect taken apart the
// way the sign-in reads it.
#include "Accounts/SignIn/LoopbackRedirectListener.h"
#include "Accounts/SignIn/RedirectRequest.h"
#include "FuzzInput.h"
#include "Platform/Google/UrlCoding.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto request = read_redirect_request(fuzz::text(data, size), LoopbackRedirectListener::redirect_path);
    decode_query(request.query);
    return 0;
}
