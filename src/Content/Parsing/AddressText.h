#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// One address as (display name, mail): the name as the header writes it (double quotes kept), decoded from
// RFC 2047 encoded words; the mail lower-cased, empty when the text holds none.
struct NameAndMail {
    std::string name;
    std::string mail;
};

// An address list in header order. libetpan reads it: a group gives its members (none for an empty group)
// and comments are never addresses. Our own reading takes over for a list libetpan cannot read whole or
// reads by gluing words together (a missing bracket or comma, ";" between addresses, a group without its
// ";", an empty element), and for comments nested deeper than libetpan's recursion should go. A bare word
// without "@" right before an address in brackets is the start of a display name that holds an unquoted
// comma ("Doe, John <john@example.com>"). Reading stops after limit addresses.
std::vector<NameAndMail> parse_address_list(std::string_view value, std::size_t limit = SIZE_MAX);

// Whether a recipient's mail can be handed on as it stands: it holds "@" and an address header can carry it
// (every address RFC 5322 writes, quoted local parts and domain literals included).
bool is_recipient_mail(std::string_view mail);

}  // namespace vantor
