#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "AvatarImage.h"

namespace vantor {

// The avatar sources; the raw value is also the name of the source's sub-folder of the icons folder.
enum class icon_module_type { icon_contacts, icon_gravatar, icon_gmail, icon_storage };

std::string_view raw_value(icon_module_type type);
std::optional<icon_module_type> icon_module_type_from_raw(std::string_view raw);

// The answer of one avatar source, and in the lookup the description of a stored picture.
struct CVTIconFetch {
    std::optional<std::string> mail;
    std::optional<std::string> name;
    AvatarImagePtr image;
    icon_module_type icon_type = icon_module_type::icon_contacts;
    std::optional<std::string> gmail_mail;
    std::optional<std::string> domain;
    bool valid = false;
};

// The manager's key of a mail or a display name: spaces and tabs trimmed from both ends, then lower-cased.
std::string normalised_key(std::string_view text);

// A name from mail as one file name under a folder of ours: nothing for an empty name, "." or "..", a name with
// "/", "\" or NUL, a name starting with "." or one longer than a file name may be.
std::optional<std::string> safe_path_segment(std::string_view name);

// The file of one source answer under the icons folder: the source's folder ("Gmail" with the account's folder
// below it), named after the mail (the storage answer's domain), ".bw" before the extension for the grey variant.
// Nothing without a mail, or when a part is no safe file name.
std::optional<std::string> icon_file_path(const std::string& folder, const std::string& extension,
                                          const CVTIconFetch& fetch, bool bw);

// The domain of a mail with exactly one "@"; nothing otherwise.
std::optional<std::string> mail_domain(std::string_view mail);
// The registrable domain of a mail's domain by the public suffix list ("example.co.uk" for "mail.example.co.uk"),
// when it is shorter than the domain itself; nothing for a domain that is registrable as it stands, a public
// suffix, or a mail without exactly one "@".
std::optional<std::string> mail_parent_domain(std::string_view mail);

}  // namespace vantor
