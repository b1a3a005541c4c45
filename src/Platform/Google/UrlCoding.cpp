#include "UrlCoding.h"
#include "Platform/Foundation/HexDigit.h"

#include <glib.h>

namespace vantor {

std::string percent_encode(std::string_view text) {
    g_autofree char* escaped =
        g_uri_escape_bytes(reinterpret_cast<const guint8*>(text.data()), text.size(), nullptr);
    return escaped;
}

// Our own: GLib refuses a whole text for one malformed escape ("%4", "%zz"), which a hand-typed redirect or a
// header parameter of real mail can hold; here such an escape stays as it is.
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

// Our own: GLib's parameter reader refuses a name without "=" and a malformed escape.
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

bool is_acceptable_service_url(const std::string& url) {
    auto parts = split_url(url);
    if (!parts) return false;
    if (parts->scheme == "https") return true;
    return parts->scheme == "http" && is_loopback_host(parts->host);
}

}  // namespace vantor
