#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "Core/Errors/CVTError.h"

namespace vantor {

// Where the IDLE connections go: the "imap" group of the services settings file. The connection is always
// TLS from the start and the server's certificate is always verified; the CA file only replaces the system's
// trusted authorities (tests trust their own CA this way), it never turns the check off.
struct ImapSettings {
    std::string host = "imap.gmail.com";
    int port = 993;
    std::string ca_file;  // empty: the system's trusted authorities

    // A missing file gives the defaults; an unreadable file, an empty host or a bad port is an error.
    static std::expected<ImapSettings, CVTError> load(const std::filesystem::path& services_file);

    // The process-wide settings: read from the Preferences folder's services file on first use (the defaults,
    // with a warning, when it is invalid), or what a test set.
    static ImapSettings current();
    static void set_current(ImapSettings settings);
    static void reset_current();
};

}  // namespace vantor
