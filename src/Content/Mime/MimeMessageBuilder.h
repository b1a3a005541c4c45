#pragma once
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/CVTError.h"
#include "Platform/ObjectStore/Value.h"

namespace vantor {

// A mailbox with its display name, as an address header shows it.
struct MimeAddress {
    std::string display_name;  // may be empty
    std::string mailbox;
};

// A part made from a file: its bytes, the file's name and type, and for an inline part its Content-ID.
struct MimePart {
    std::string file_name;
    std::string content_type;
    std::string data;
    std::optional<std::string> content_id;
    bool is_inline = false;

    // The file's bytes under its own name; the type is guessed from name and bytes. Errors: the file system's.
    static std::expected<MimePart, CVTError> read_file(const std::string& path);
};

// The message builder over libetpan's MIME writer. Header values are made safe when the message is written:
// controls become blanks, non-ASCII text becomes encoded words, display names with specials are quoted and a
// mailbox that would break its header is left out. The body is text and HTML as alternatives, the related
// parts beside the HTML and the attachments around them, with boundaries from the system's random source.
class MimeMessageBuilder {
public:
    void add_header(std::string name, std::string value) { extra_headers_.emplace_back(std::move(name), std::move(value)); }
    void set_subject(std::string subject) { subject_ = std::move(subject); }
    void set_message_id(std::string id) { message_id_ = std::move(id); }
    void set_in_reply_to(std::vector<std::string> ids) { in_reply_to_ = std::move(ids); }
    void set_references(std::vector<std::string> ids) { references_ = std::move(ids); }
    void set_date(os::Date date) { date_ = date; }
    void set_from(MimeAddress from) { from_ = std::move(from); }
    void set_to(std::vector<MimeAddress> list) { to_ = std::move(list); }
    void set_cc(std::vector<MimeAddress> list) { cc_ = std::move(list); }
    void set_bcc(std::vector<MimeAddress> list) { bcc_ = std::move(list); }
    void set_reply_to(std::vector<MimeAddress> list) { reply_to_ = std::move(list); }

    void set_related_parts(std::vector<std::shared_ptr<const MimePart>> parts) { related_ = std::move(parts); }
    void set_attachments(std::vector<std::shared_ptr<const MimePart>> parts) { attachments_ = std::move(parts); }
    void set_text_body(std::string text) { text_ = std::move(text); }
    const std::string& text_body() const { return text_; }
    void set_html_body(std::optional<std::string> html) { html_ = std::move(html); }
    const std::optional<std::string>& html_body() const { return html_; }

    // The message as RFC 822 bytes with CRLF line ends. The date is now when none was set.
    std::expected<std::string, CVTError> data() const;

private:
    std::vector<std::pair<std::string, std::string>> extra_headers_;
    std::optional<std::string> subject_, message_id_;
    std::optional<std::vector<std::string>> in_reply_to_, references_;
    std::optional<os::Date> date_;
    std::optional<MimeAddress> from_;
    std::optional<std::vector<MimeAddress>> to_, cc_, bcc_, reply_to_;
    std::vector<std::shared_ptr<const MimePart>> related_, attachments_;
    std::string text_;
    std::optional<std::string> html_;

    friend class MimeWriter;
};

}  // namespace vantor
