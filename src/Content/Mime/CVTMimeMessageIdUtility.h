#pragma once
#include <string>
#include <string_view>

namespace vantor {

struct CVTMimeMessageIdUtility {
    // The domain of a Message-ID whose sender has none: a reserved name, never this machine's.
    static constexpr std::string_view fallback_domain = "local.invalid";

    // A new Message-ID without angle brackets: "etPan." with the time, 64 random bits from the kernel and the
    // process id in hexadecimal, "@" and the sender's domain (its first 30 characters).
    static std::string generate_message_id(std::string_view sender);
};

}  // namespace vantor
