#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "Core/Utilities/AsciiText.h"

namespace vantor {

// An address list split into single addresses: commas inside double quotes or angle brackets do not split,
// group syntax ("Team: a@x, b@y;") gives its members, and empty pieces are left out.
std::vector<std::string> split_address_list(std::string_view value);

// One address as (display name, mail): the mail inside the last "<...>" outside quotes, else the whole
// text; the name decoded from RFC 2047 encoded words. Quotes around the name are kept.
struct NameAndMail {
    std::string name;
    std::string mail;
};
NameAndMail split_name_and_mail(std::string_view value);

}  // namespace vantor
