#pragma once
#include <optional>
#include <string_view>

#include "Drafts/CVTComposerModel.h"

namespace vantor {

// A mailto: link the desktop hands to the application as its mail handler, as the parameters of a new message:
// the addresses of its path and of "to", "cc" and "bcc", its "subject" and its "body" (plain text, escaped into
// the message); other fields are dropped and each list keeps at most 100 addresses. None when the text is no
// mailto: link or is longer than 64 KiB.
std::optional<CVTComposerInfoBag> composer_bag_for_mailto(std::string_view uri);

}  // namespace vantor
