// Small encoders and decoders the peer needs: base64 (standard and URL-safe), quoted-printable,
// URL and form encoding, dates of mail headers, digests and random tokens.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::testpeer::codec {

std::string base64_encode(std::string_view data);
std::string base64url_encode(std::string_view data, bool pad = true);
// Accepts both alphabets, with or without padding; other characters (line breaks) are skipped.
std::string base64_decode(std::string_view text);
std::string quoted_printable_decode(std::string_view text);

std::string url_decode(std::string_view text, bool plus_is_space = true);
std::string url_encode(std::string_view text);
// "a=1&b=2&a=3" into ordered pairs, decoded.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

std::string lower(std::string_view text);
std::string trim(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view text, std::string_view prefix);

// base64url without padding of SHA-256(data): the S256 code challenge.
std::string sha256_base64url(std::string_view data);
std::string random_hex(std::size_t bytes);

// RFC 5322 date ("Tue, 1 Aug 2023 10:00:00 +0200") in milliseconds since 1970.
std::optional<std::int64_t> parse_mail_date(std::string_view text);
std::string format_mail_date(std::int64_t ms);
// "2023-08-01T10:00:00Z" from milliseconds since 1970.
std::string format_rfc3339(std::int64_t ms);

std::string hex_id(std::uint64_t value);
std::optional<std::uint64_t> parse_hex_id(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);

// Keeps whole UTF-8 sequences: cuts at most max_chars code points.
std::string utf8_prefix(std::string_view text, std::size_t max_chars);

}  // namespace vantor::testpeer::codec
