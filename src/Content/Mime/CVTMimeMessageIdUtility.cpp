#include "CVTMimeMessageIdUtility.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "SystemRandom.h"

namespace vantor {

namespace {

// The sender's domain: the text between the first and the second "@", cut to 30 characters and kept to the
// characters a Message-ID's domain may hold.
std::string sender_domain(std::string_view sender) {
    auto at = sender.find('@');
    if (at == std::string_view::npos) return {};
    std::string_view rest = sender.substr(at + 1);
    rest = rest.substr(0, rest.find('@')).substr(0, 30);
    std::string domain;
    for (unsigned char c : rest)
        if (c > 32 && c < 127 && std::string_view("<>()[]\\,;:\"@").find(static_cast<char>(c)) == std::string_view::npos)
            domain += static_cast<char>(c);
    return domain;
}

}  // namespace

std::string CVTMimeMessageIdUtility::generate_message_id(std::string_view sender) {
    std::string domain = sender_domain(sender);
    if (domain.empty()) domain = fallback_domain;
    char local[64];
    std::snprintf(local, sizeof local, "etPan.%" PRIx64 ".%" PRIx64 ".%x", static_cast<std::uint64_t>(std::time(nullptr)),
                  system_random_u64(), static_cast<unsigned>(getpid()));
    return std::string(local) + "@" + domain;
}

}  // namespace vantor
