#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// Mail addresses as RFC 5322 writes them ("local@domain"), whose local part may be a quoted string
// ("\"john smith\"@example.com"). A quoted local part keeps its blanks and escapes; it is quoted only when it
// must be, so that one mailbox has one form.

// The address in that one form: a quoted local part that is a plain dot-atom loses its quotes, any other
// keeps them with only '"' and '\' escaped. None when the text is no address with a quoted local part
// (unterminated, controls, text after the closing quote other than "@domain").
std::optional<std::string> canonical_quoted_addr_spec(std::string_view text);

// Whether the address can be written into an address header as it stands: a local part of atom characters
// (no blanks, controls or the characters that end or group addresses) or one quoted string without controls,
// then "@" and a domain of atom characters or a domain literal in brackets.
bool is_writable_addr_spec(std::string_view mailbox);

}  // namespace vantor
