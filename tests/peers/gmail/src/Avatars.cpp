// Gravatar and the icon storage service, answered for loopback: the demo and the tests point the client's
// avatar settings here, so no outside service is asked. Both are as strict as the client's requests should be:
// Gravatar wants the 32-digit key and "s=256&d=404"; the storage service wants a POST of exactly
// {"domain": text, "version": 1} as JSON with its Content-Type, Content-Length and credential header.
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <regex>
#include <utility>

#include "Codec.h"
#include "ServerImpl.h"

namespace vantor::testpeer {

namespace {

using Impl = GmailTestServer::Impl;

// Writes two lowercase hex digits for each digest byte, high half first, so byte 0x5e becomes
// "5e". MD5 gives 16 bytes and therefore 32 characters, the exact shape that the avatar route's
// pattern accepts.
std::string md5_hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

// Works on its own copy, one byte at a time. The cast to unsigned char matters because
// std::tolower has undefined behaviour for negative values, which bytes above 0x7f can be where
// char is signed.
std::string lowered(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void send_picture(PeerResponse& res, const std::string& bytes) {
    res.status = 200;
    res.content_type = "image/png";
    res.body = bytes;
}

void gravatar(Impl& s, Call& c) {
    // The client asks for 256 pixels and a 404 instead of a default picture, and nothing else.
    if (c.req.query != "s=256&d=404") return s.send_error(c.res, 400, "unexpected query");
    // The picture is copied out while meta_mutex is held, so the response is built after unlocking
    // and a concurrent set_gravatar_picture cannot change the bytes midway.
    std::optional<std::string> picture;
    {
        std::lock_guard lock(s.meta_mutex);
        if (auto it = s.gravatar_pictures.find(c.groups.at(1)); it != s.gravatar_pictures.end()) picture = it->second;
    }
    if (!picture) {
        c.res.status = 404;
        c.res.content_type = "text/html";
        c.res.body = "<html><body>Not Found</body></html>";
        return;
    }
    send_picture(c.res, *picture);
}

void storage(Impl& s, Call& c) {
    std::string header, credential;
    std::optional<std::string> picture;
    // The checks run in a fixed order, and the first that fails decides the status: 415 for the
    // type, 400 for the length, 401 for the credential, 400 for the body, then 404 for an unknown
    // domain.
    if (c.req.header("Content-Type") != "application/json; charset=utf-8") {
        return s.send_error(c.res, 415, "unexpected content type");
    }
    // Compared as text, so for a 12-byte body "12" passes and "012" does not.
    if (c.req.header("Content-Length") != std::to_string(c.req.body.size())) {
        return s.send_error(c.res, 400, "wrong content length");
    }
    {
        // Header name and credential are read under one lock, so they belong to the same
        // set_storage_credential call.
        std::lock_guard lock(s.meta_mutex);
        header = s.storage_header;
        credential = s.storage_credential;
    }
    // The setter takes the credential in plain form; the request must carry it in Base64.
    if (c.req.header(header) != codec::base64_encode(credential)) return s.send_error(c.res, 401, "bad credential");
    // With exceptions turned off, malformed JSON gives a discarded value, which the is_object test
    // below rejects.
    json body = json::parse(c.req.body, nullptr, false);
    // is_object must come first, because value() throws on anything but an object. The final dump
    // comparison demands compact JSON: {"domain":"a.org","version":1} passes, while the same text
    // with a space after a colon gets 400, as does a repeated key.
    if (!body.is_object() || body.size() != 2 || !body.contains("domain") || !body["domain"].is_string() ||
        body.value("version", json()) != json(1) || body.dump() != c.req.body) {
        return s.send_error(c.res, 400, "bad request body");
    }
    {
        std::lock_guard lock(s.meta_mutex);
        auto it = s.storage_icons.find(lowered(body["domain"].get<std::string>()));
        if (it != s.storage_icons.end()) picture = it->second;
    }
    if (!picture) return s.send_error(c.res, 404, "no icon for domain");
    send_picture(c.res, *picture);
}

// Bitwise CRC-32 as PNG uses it, lowest bit first. The expression 0u - (crc & 1u) is all ones when
// the low bit is set and zero otherwise, so the polynomial is mixed in without a branch. For the
// four bytes "IEND" the result is 0xae426082.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Most significant byte first, the order PNG and the zlib checksum need: 13 becomes 00 00 00 0d.
std::string be32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// The length counts only the data, while the checksum covers type and data. An empty IEND chunk is
// thus 12 bytes: length 0, the four letters and the CRC.
std::string chunk(const std::string& type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

}  // namespace

void add_avatar_routes(std::vector<Route>& routes) {
    // The pattern's single group is the key that the handler looks up. It admits lowercase hex
    // only, as md5_hex produces.
    routes.push_back({"GET", std::regex("^/avatar/([0-9a-f]{32})$"), "", AuthKind::none, false, gravatar});
    routes.push_back({"POST", std::regex("^/api/big$"), "", AuthKind::none, false, storage});
}

// Stores under the hash of the lowercased address, so the case given here does not matter. Empty
// bytes remove the entry, after which the route answers 404.
void GmailTestServer::set_gravatar_picture(const std::string& mail, std::string bytes) {
    std::lock_guard lock(impl_->meta_mutex);
    if (bytes.empty()) impl_->gravatar_pictures.erase(md5_hex(lowered(mail)));
    else impl_->gravatar_pictures[md5_hex(lowered(mail))] = std::move(bytes);
}

// Pictures are keyed by user id, so the account must already exist, or std::invalid_argument is
// thrown. Unlike the other two picture setters, empty bytes are stored as they are and do not
// remove the entry.
void GmailTestServer::set_account_picture(const std::string& account, std::string bytes) {
    std::string user_id;
    {
        // The id is copied before state_mutex is released, because found points into the store.
        // The two mutexes are taken one after the other and never held together here.
        std::lock_guard lock(impl_->state_mutex);
        const auto* found = std::as_const(impl_->store).account(account);
        if (!found) throw std::invalid_argument("unknown account " + account);
        user_id = found->user_id;
    }
    std::lock_guard lock(impl_->meta_mutex);
    impl_->account_pictures[user_id] = std::move(bytes);
}

// Lowercases the domain just as the lookup in storage does; empty bytes remove the icon.
void GmailTestServer::set_storage_icon(const std::string& domain, std::string bytes) {
    std::lock_guard lock(impl_->meta_mutex);
    if (bytes.empty()) impl_->storage_icons.erase(lowered(domain));
    else impl_->storage_icons[lowered(domain)] = std::move(bytes);
}

void GmailTestServer::set_storage_credential(const std::string& header, const std::string& credential) {
    std::lock_guard lock(impl_->meta_mutex);
    impl_->storage_header = header;
    impl_->storage_credential = credential;
}

// Builds the pixel rows, wraps them in a zlib stream and puts that into PNG chunks. The rows take
// side * (3 * side + 1) bytes, so a side of 2 gives 14.
std::string GmailTestServer::square_png(int side, unsigned char red, unsigned char green, unsigned char blue) {
    // Stored (uncompressed) deflate blocks: no compression library needed.
    std::string raw;
    for (int y = 0; y < side; ++y) {
        // Each row starts with its PNG filter type; 0 means the pixels follow unfiltered.
        raw += '\0';
        for (int x = 0; x < side; ++x) raw += {static_cast<char>(red), static_cast<char>(green), static_cast<char>(blue)};
    }
    std::string zdata = "\x78\x01";
    // A stored block has a 16-bit length, hence at most 65535 bytes each. A side of 256 gives
    // 196864 bytes: three full blocks and one of 259. The at == 0 test still writes one empty
    // final block when there are no rows.
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + length >= raw.size();
        zdata += static_cast<char>(last ? 1 : 0);
        // The length goes low byte first, followed by its complement: 259 is written as 03 01 fc
        // fe.
        zdata += static_cast<char>(length & 0xff);
        zdata += static_cast<char>(length >> 8);
        zdata += static_cast<char>(~length & 0xff);
        zdata += static_cast<char>((~length >> 8) & 0xff);
        zdata += raw.substr(at, length);
        if (last) break;
    }
    // Adler-32 over the raw rows, without the block headers. Starting a at 1 makes the sum depend
    // on length too: a single zero byte gives 0x00010001.
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    zdata += be32((b << 16) | a);
    // After width and height come 8 bits per channel and colour type 2 (RGB), which is why each
    // pixel above has three bytes.
    const std::string header = be32(static_cast<std::uint32_t>(side)) + be32(static_cast<std::uint32_t>(side)) +
                               std::string{8, 2, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zdata) + chunk("IEND", "");
}

}  // namespace vantor::testpeer
