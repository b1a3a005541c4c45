// What the reader hands to the desktop: mail links to its mail handler, attachments to their default
// application.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Content/Attachments/ProgramFiles.h"

namespace vantor {

// The mailto: link with its addresses and only its to, cc, bcc, subject and body fields (names compared
// decoded and without case), every part written again percent-encoded so that no value can carry another
// field; none when the link is no mailto: link.
std::optional<std::string> outside_mailto(std::string_view uri);

}  // namespace vantor
