#include "UrlCoding.h"
#include "Platform/Foundation/AsciiCase.h"
#include "Platform/Foundation/HexDigit.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

namespace vantor {

namespace {
bool is_unreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (is_unreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_digit_value(text[i + 1]);
            int low = hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string encode_query(const QueryParams& params) {
    std::string out;
    for (const auto& [name, value] : params) {
        if (!out.empty()) out.push_back('&');
        out += percent_encode(name);
        out.push_back('=');
        out += percent_encode(value);
    }
    return out;
}

QueryParams decode_query(std::string_view query) {
    QueryParams params;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        auto equals = pair.find('=');
        params.emplace_back(percent_decode(pair.substr(0, equals)),
                            equals == std::string_view::npos ? std::string() : percent_decode(pair.substr(equals + 1)));
    }
    return params;
}

std::string url_with_query(const std::string& url, const QueryParams& params) {
    if (params.empty()) return url;
    return url + (url.find('?') == std::string::npos ? "?" : "&") + encode_query(params);
}

std::optional<UrlParts> split_url(std::string_view url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
    UrlParts parts;
    parts.scheme = ascii_lower(url.substr(0, scheme_end));
    auto authority_start = scheme_end + 3;
    auto target_start = url.find_first_of("/?#", authority_start);
    std::string_view authority = url.substr(authority_start, target_start == std::string_view::npos
                                                                 ? std::string_view::npos
                                                                 : target_start - authority_start);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    parts.origin = std::string(url.substr(0, authority_start + authority.size()));
    std::string_view host = authority;
    if (host.front() == '[') {
        auto close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = host.substr(1, close - 1);
    } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    if (host.empty()) return std::nullopt;
    parts.host = ascii_lower(host);
    std::string_view target = target_start == std::string_view::npos ? std::string_view() : url.substr(target_start);
    if (auto hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
    parts.target = target.empty() || target.front() != '/' ? "/" + std::string(target) : std::string(target);
    return parts;
}

bool is_loopback_host(std::string_view host) {
    if (ascii_lower(host) == "localhost") return true;
    // Only an address literal counts: a name such as "127.attacker.example" resolves wherever its owner says.
    std::string literal(host);
    in_addr v4{};
    if (inet_pton(AF_INET, literal.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, literal.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool is_acceptable_service_url(const std::string& url) {
    auto parts = split_url(url);
    if (!parts) return false;
    if (parts->scheme == "https") return true;
    return parts->scheme == "http" && is_loopback_host(parts->host);
}

}  // namespace vantor
