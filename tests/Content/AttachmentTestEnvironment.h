/*
 * Points the current Google settings at the test peer and gives the stored account a token pair
 * which that peer issued. A test describes its files as ServedPart values; stored_with builds one
 * MIME message from them, has it served, parsed and stored, and attachments reads the records
 * back. The constructor and stored_with both clear the peer's request log as their last step on
 * it, so attachment_requests reports what the test caused afterwards.
 */
#pragma once
// The content environment with its account signed in at the Gmail test server, so that operations can fetch
// attachments from it, and helpers to serve messages with attachments and read their records back.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Google/TokenSetAuthorization.h"
#include "ContentTestEnvironment.h"
#include "Platform/Google/AuthState.h"
#include "Platform/Google/GoogleSettings.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAttachment.h"

namespace vantor::test {

// A file that can't be opened gives an empty string, the same as an empty file, so a test that
// cares about the difference must check existence as well.
inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// One part of a served message.
struct ServedPart {
    // Each line must bring its own CRLF, since message_with_parts appends
    // Content-Transfer-Encoding directly behind this text.
    std::string headers;  // Content-Type, Content-Disposition, Content-ID lines
    std::string bytes;    // sent base64 encoded
};

// Each three bytes become four digits, and one or two bytes left over are padded with '='. The
// single byte 'M' (0x4D) gives the indexes 19 and 16, so "TQ==". Empty input gives an empty
// string.
inline std::string base64_lines(const std::string& bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Adding to i rather than subtracting from size() keeps the unsigned comparison from wrapping
    // around when there are fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Without the casts a byte of 0x80 or more could be sign-extended, and v >> 18 would then
        // index far beyond the 64 digits.
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
        // A full line is 76 digits plus CRLF, 78 characters, so lines end at sizes 76, 154 and so
        // on, each leaving 76 modulo 78.
        if (out.size() % 78 == 76) out += "\r\n";
    }
    if (i + 1 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += {digits[v >> 18], digits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '='};
    }
    return out;
}

// A multipart/mixed message with a text body and the parts.
inline std::string message_with_parts(const std::string& subject, const std::vector<ServedPart>& parts) {
    // The boundary is just "b". Base64 has no '-', so the bytes of a part can never be mistaken
    // for a "--b" delimiter line.
    std::string body = "--b\r\nContent-Type: text/plain\r\n\r\nsee the files\r\n";
    for (const auto& part : parts) {
        body += "--b\r\n" + part.headers + "Content-Transfer-Encoding: base64\r\n\r\n" + base64_lines(part.bytes) + "\r\n";
    }
    body += "--b--\r\n";
    return rfc822("Subject: " + subject + "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n", body);
}

// The name goes between the quotes unescaped, so it must hold neither a double quote nor a line
// break.
inline ServedPart file_part(const std::string& name, const std::string& bytes, const std::string& type = "application/octet-stream") {
    return {"Content-Type: " + type + "; name=\"" + name + "\"\r\nContent-Disposition: attachment; filename=\"" + name + "\"\r\n", bytes};
}
// Pass the id without angle brackets, they are added here. The part carries no file name and no
// Content-Disposition.
inline ServedPart inline_image(const std::string& content_id, const std::string& bytes) {
    return {"Content-Type: image/png\r\nContent-ID: <" + content_id + ">\r\n", bytes};
}

struct AttachmentTestEnvironment : ContentTestEnvironment {
    AttachmentTestEnvironment() {
        auto& peer = content_peer();
        auto settings = GoogleSettings::defaults();
        settings.gmail_base_url = peer.base_url();
        settings.token_url = peer.base_url() + "/token";
        settings.client_id = "test-client";
        GoogleSettings::set_current(settings);
        auto issued = peer.issue_tokens(content_mail);
        AuthState auth;
        auth.access_token = issued.access_token;
        auth.refresh_token = issued.refresh_token;
        // An hour ahead, so the access token has not expired while a test runs.
        auth.expires_at = AuthState::Clock::now() + std::chrono::hours(1);
        auto zguid = write([&](os::Transaction& t) { return *t.fetch_existing<CVTAccount>(owner)->zguid(); });
        // Tokens are filed under the account's zguid, which is why the account is read from the
        // store first.
        tokens->set(zguid, token_set_of(auth.serialize()));
        peer.clear_requests();
    }
    // Faults and current settings live outside this object, so they are reset here or the next
    // test in the process would inherit them.
    ~AttachmentTestEnvironment() {
        content_peer().clear_faults();
        GoogleSettings::reset_current();
    }

    // The message served and stored (its attachments recorded, none downloaded); its record's identity.
    os::ObjectID stored_with(const std::string& subject, const std::vector<ServedPart>& parts) {
        auto id = stored(parsed(served(message_with_parts(subject, parts)).second));
        content_peer().clear_requests();
        return id;
    }

    // The message's attachments by name: downloaded flag and file path.
    struct Row {
        std::int16_t downloaded = 0;
        std::string path;
        std::string attachment_id;
    };
    // Rows are keyed by name: of two attachments with the same name only the later one read
    // remains, and one without a name appears under the empty string.
    std::map<std::string, Row> attachments(const os::ObjectID& message) {
        return write([&](os::Transaction& t) {
            std::map<std::string, Row> rows;
            for (auto& a : t.fetch_existing<CVTMessage>(message)->attachments()) {
                rows[a->name().value_or("")] = {a->downloaded(), CVTPathUtility::attachment_path(*a),
                                                a->gmailAttachmentId().value_or("")};
            }
            return rows;
        });
    }

    // The attachments.get calls the server took, in order.
    std::vector<std::string> attachment_requests() {
        std::vector<std::string> out;
        for (const auto& r : content_peer().requests()) {
            // Keeps what follows the last slash, so a path ending in "/attachments/a7" is reported
            // as "a7".
            if (r.path.find("/attachments/") != std::string::npos) out.push_back(r.path.substr(r.path.rfind('/') + 1));
        }
        return out;
    }
};

}  // namespace vantor::test
