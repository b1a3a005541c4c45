#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "Core/Errors/CVTError.h"

namespace vantor {

// Where the avatar sources are asked: the "avatars" group of "services.ini" in the Preferences folder. No
// service has a built-in address or credential: a sender's address travels only where the user's settings say,
// and a source without its setting is not asked. The credential is a secret: never logged or shown.
struct AvatarSettings {
    // The base that the key follows: ends with "/avatar/". Empty: Gravatar is not asked.
    std::string gravatar_url;
    // The icon storage endpoint (its path "/api/big"), the name of the header that carries the credential, and
    // the credential as "user:secret".
    std::string storage_url;
    std::string storage_auth_header;
    std::string storage_credential;

    bool storage_configured() const {
        return !storage_url.empty() && !storage_auth_header.empty() && !storage_credential.empty();
    }

    // Defaults overridden by the "avatars" group; a missing file gives the defaults. An unreadable file, or a
    // host that is not https (plain http only to loopback), is an error.
    static std::expected<AvatarSettings, CVTError> load(const std::filesystem::path& services_file);

    // The process-wide settings, loaded on first use (defaults, with a warning, when the file is invalid).
    static AvatarSettings current();
    static void set_current(AvatarSettings settings);
    static void reset_current();
};

}  // namespace vantor
