/*
 * Turns a builder's headers, bodies and file parts into one RFC 822 message through libetpan.
 * data() calls MimeWriter::write, which fills a field list, builds the body tree from the
 * innermost multipart outwards, hangs both under a message node and writes that node into memory.
 * The helpers pass ownership along as they go: a field belongs to the field list once added, and a
 * part to its parent. Failures travel as exceptions up to data(), which turns CVTError and
 * std::bad_alloc into its error result. Body bytes are only pointed to, so the builder must stay
 * unchanged until writing ends.
 */
#include "MimeMessageBuilder.h"

#include <gio/gio.h>
#include <libetpan/libetpan.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <strings.h>

#include "Content/Raw/FileBytes.h"
#include "Content/Text/AddrSpec.h"
#include "HeaderSafety.h"
#include "SystemRandom.h"
#include "Platform/Foundation/Log.h"

namespace vantor {

namespace {

// libetpan takes ownership of malloc'ed strings.
char* dup(std::string_view text) {
    // The extra byte holds the terminator, which a string_view doesn't carry and libetpan's C
    // strings need. The block must come from malloc because libetpan releases it with free.
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// Wraps libetpan constructors, which report a failed allocation with null; the exception saves
// each caller a test of its own and reaches data() as std::bad_alloc.
template <class T>
T* made(T* value) {
    if (!value) throw std::bad_alloc();
    return value;
}

// For libetpan calls that return a status code: every code but success becomes the same CVTError,
// so the particular libetpan reason isn't kept.
void check(int result) {
    if (result != MAILIMF_NO_ERROR) throw CVTError(draft_error::missing_mime);
}

using MimeOwner = std::unique_ptr<mailmime, decltype(&mailmime_free)>;
using FieldsOwner = std::unique_ptr<mailimf_fields, decltype(&mailimf_fields_free)>;

// A header field of the given kind; the caller sets its value in the union.
mailimf_field* empty_field(int type) {
    // The type must match the union member that the caller fills in afterwards, since libetpan
    // picks the member to write and to free by this type.
    return made(mailimf_field_new(type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr));
}

// A name a header line can carry: printable ASCII without blanks and colons.
bool is_header_name(std::string_view name) {
    if (name.empty()) return false;
    // The unsigned type matters: with a signed char, UTF-8 bytes would be negative. "X-Tag"
    // passes, while "X Tag" and "X:Tag" fail.
    for (unsigned char c : name)
        if (c <= 32 || c >= 127 || c == ':') return false;
    return true;
}

// An empty display name becomes null rather than an empty string, so that the address is written
// alone. The caller has already tested the address with is_writable_addr_spec.
mailimf_mailbox* mailbox(const MimeAddress& address) {
    std::string name = encoded_header_words(address.display_name);
    return made(mailimf_mailbox_new(name.empty() ? nullptr : dup(name), dup(address.mailbox)));
}

// Skips addresses that can't be written instead of failing, so three addresses with one bad one
// give a list of two, and the result may be empty. The caller owns the list.
mailimf_address_list* address_list(const std::vector<MimeAddress>& addresses) {
    auto* list = made(mailimf_address_list_new_empty());
    for (auto& address : addresses) {
        if (!is_writable_addr_spec(address.mailbox)) {
            log_warn("mime address left out " + header_safe_text(address.mailbox));
            continue;
        }
        auto* box = mailbox(address);
        auto* entry = mailimf_address_new(MAILIMF_ADDRESS_MAILBOX, box, nullptr);
        if (!entry || clist_append(list->ad_list, entry) != 0) {
            // Once created, the entry owns the box and frees it too; without an entry, the box
            // must be freed by itself.
            entry ? mailimf_address_free(entry) : mailimf_mailbox_free(box);
            mailimf_address_list_free(list);
            throw std::bad_alloc();
        }
    }
    return list;
}

// Identifiers that are empty after cleaning are dropped, so the list can come back empty even when
// ids isn't. The list holds malloc'ed strings, as libetpan expects when it frees the field.
clist* id_list(const std::vector<std::string>& ids) {
    clist* list = made(clist_new());
    for (auto& value : ids) {
        std::string id = header_safe_identifier(value);
        if (id.empty()) continue;
        char* copy = dup(id);
        if (clist_append(list, copy) != 0) {
            std::free(copy);
            // clist_free releases only the list cells, so the strings have to be freed first.
            for (clistiter* it = clist_begin(list); it; it = clist_next(it)) std::free(clist_content(it));
            clist_free(list);
            throw std::bad_alloc();
        }
    }
    return list;
}

// Takes over the field in either case: the list owns it on success, and it is freed here on
// failure. Callers must not touch it after an exception.
void add(mailimf_fields* fields, mailimf_field* field) {
    if (mailimf_fields_add(fields, field) != MAILIMF_NO_ERROR) {
        mailimf_field_free(field);
        throw std::bad_alloc();
    }
}

void add_addresses(mailimf_fields* fields, int type, const std::optional<std::vector<MimeAddress>>& list) {
    // An empty address list is not valid in To, Cc or Reply-To: such a header is not written at all.
    if (!list || list->empty()) return;
    auto* addresses = address_list(*list);
    // The list had entries, but address_list refused them all; the header is left out just as for
    // an empty list.
    if (clist_isempty(addresses->ad_list)) {
        mailimf_address_list_free(addresses);
        return;
    }
    auto* field = empty_field(type);
    switch (type) {
        case MAILIMF_FIELD_TO: field->fld_data.fld_to = made(mailimf_to_new(addresses)); break;
        case MAILIMF_FIELD_CC: field->fld_data.fld_cc = made(mailimf_cc_new(addresses)); break;
        case MAILIMF_FIELD_BCC: field->fld_data.fld_bcc = made(mailimf_bcc_new(addresses)); break;
        // Every type other than To, Cc and Bcc ends up here, so a new address header needs its own
        // case.
        default: field->fld_data.fld_reply_to = made(mailimf_reply_to_new(addresses)); break;
    }
    add(fields, field);
}

// In-Reply-To and References need at least one identifier to be valid: without one no header is written.
void add_ids(mailimf_fields* fields, int type, const std::optional<std::vector<std::string>>& values) {
    if (!values) return;
    clist* ids = id_list(*values);
    if (clist_isempty(ids)) {
        // With no strings inside, freeing the list itself is enough.
        clist_free(ids);
        return;
    }
    auto* field = empty_field(type);
    if (type == MAILIMF_FIELD_IN_REPLY_TO)
        field->fld_data.fld_in_reply_to = made(mailimf_in_reply_to_new(ids));
    else
        field->fld_data.fld_references = made(mailimf_references_new(ids));
    add(fields, field);
}

void add_parameter(mailmime_content* content, const char* name, std::string_view value) {
    // libetpan copies both name and value here, which is why a temporary string and a literal may
    // be passed despite the casts.
    auto* parameter = made(mailmime_param_new_with_data(const_cast<char*>(name), const_cast<char*>(std::string(value).c_str())));
    if (clist_append(content->ct_parameters, parameter) != 0) {
        mailmime_parameter_free(parameter);
        throw std::bad_alloc();
    }
}

// A type that libetpan can't parse falls back to generic binary, so an odd content type on a file
// doesn't stop the message.
mailmime_content* content_of_type(const std::string& type) {
    auto* content = mailmime_content_new_with_str(type.c_str());
    return content ? content : made(mailmime_content_new_with_str("application/octet-stream"));
}

// A leaf whose body is `data`; the bytes are not copied and must outlive the writing.
MimeOwner leaf(mailmime_content* content, mailmime_fields* fields, const std::string& data) {
    auto* part = mailmime_new_empty(content, fields);
    // The new part takes over content and fields only when it is created, so on failure both are
    // freed here. From then on the owner below releases all of it, even if setting the body fails.
    if (!part) {
        mailmime_content_free(content);
        mailmime_fields_free(fields);
        throw std::bad_alloc();
    }
    MimeOwner owner(part, mailmime_free);
    check(mailmime_set_body_text(part, const_cast<char*>(data.data()), data.size()));
    return owner;
}

// The text is expected to be UTF-8, as the charset says so without a check. Quoted-printable keeps
// lines short and the bytes within ASCII.
MimeOwner text_leaf(const char* type, const std::string& text) {
    auto* content = made(mailmime_content_new_with_str(type));
    add_parameter(content, "charset", "utf-8");
    return leaf(content, made(mailmime_fields_new_encoding(MAILMIME_MECHANISM_QUOTED_PRINTABLE)), text);
}

// Base64 is used for every file, whatever its type, since the bytes may be binary. The file name
// goes into both the content type and the disposition, because mail readers differ in which one
// they look at.
MimeOwner file_leaf(const MimePart& part) {
    std::string name = encoded_header_words(part.file_name);
    auto* content = content_of_type(part.content_type);
    if (!name.empty()) add_parameter(content, "name", name);
    // Only is_inline decides this; whether the part was set as related or as an attachment has no
    // influence.
    int disposition = part.is_inline ? MAILMIME_DISPOSITION_TYPE_INLINE : MAILMIME_DISPOSITION_TYPE_ATTACHMENT;
    auto* fields = mailmime_fields_new_filename(disposition, name.empty() ? nullptr : dup(name), MAILMIME_MECHANISM_BASE64);
    if (!fields) {
        mailmime_content_free(content);
        throw std::bad_alloc();
    }
    // The Content-ID is what HTML refers to with a cid: link. A missing one, or one that is empty
    // after cleaning, adds no field.
    std::string id = part.content_id ? header_safe_identifier(*part.content_id) : std::string();
    if (!id.empty()) {
        auto* field = mailmime_field_new(MAILMIME_FIELD_ID, nullptr, nullptr, dup(id), nullptr, 0, nullptr, nullptr, nullptr);
        if (!field || mailmime_fields_add(fields, field) != MAILIMF_NO_ERROR) {
            if (field) mailmime_field_free(field);
            mailmime_fields_free(fields);
            mailmime_content_free(content);
            throw std::bad_alloc();
        }
    }
    return leaf(content, fields, part.data);
}

// A multipart of the given subtype holding the parts; a single part stands alone.
MimeOwner multipart(const char* type, std::vector<MimeOwner> parts) {
    // This keeps simple messages flat: plain text without files passes through all three multipart
    // calls in write() and comes out as the same text/plain leaf.
    if (parts.size() == 1) return std::move(parts.front());
    auto* whole = made(mailmime_multiple_new(type));
    MimeOwner owner(whole, mailmime_free);
    // libetpan draws its boundary from random(); ours come from the kernel's source.
    for (clistiter* it = clist_begin(whole->mm_content_type->ct_parameters); it; it = clist_next(it)) {
        auto* parameter = static_cast<mailmime_parameter*>(clist_content(it));
        if (strcasecmp(parameter->pa_name, "boundary") != 0) continue;
        std::free(parameter->pa_value);
        // Sixteen bytes give 32 hex digits, so the boundary has 9 + 32 = 41 characters, within
        // MIME's limit of 70. The "=_" at its start can't occur in quoted-printable or base64
        // content, so no encoded body can contain the boundary.
        parameter->pa_value = dup("=_vantor_" + system_random_hex(16));
    }
    for (auto& part : parts) {
        check(mailmime_smart_add_part(whole, part.get()));
        // The parent owns the part only after a successful add. Releasing earlier would leak the
        // part if check() threw, and not releasing would free it twice.
        part.release();
    }
    return owner;
}

}  // namespace

std::expected<MimePart, CVTError> MimePart::read_file(const std::string& path) {
    // Gmail takes no message above 35 MB: a larger file could never be uploaded.
    constexpr std::size_t max_bytes = 35u << 20;
    auto bytes = read_file_bytes(path, max_bytes);
    if (!bytes)
        return std::unexpected(CVTError::platform(error_domain::file, bytes.error().value(), bytes.error().message()));
    MimePart part;
    // Only the last path component is kept, so "/tmp/a/plan.pdf" becomes "plan.pdf" and no
    // directory names reach the recipient.
    part.file_name = std::filesystem::path(path).filename().string();
    part.data = std::move(*bytes);
    gboolean uncertain = FALSE;
    std::unique_ptr<gchar, decltype(&g_free)> guessed(
        g_content_type_guess(part.file_name.c_str(), reinterpret_cast<const guchar*>(part.data.data()),
                             part.data.size(), &uncertain),
        g_free);
    // GLib's content types aren't MIME types on every platform, hence the second step. Null from
    // either step ends in the generic binary type below.
    std::unique_ptr<gchar, decltype(&g_free)> mime(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr, g_free);
    part.content_type = mime ? mime.get() : "application/octet-stream";
    return part;
}

// Builds libetpan's structures from the builder and writes them.
class MimeWriter {
public:
    // The order of the blocks is the order of the headers in the message, beginning with the extra
    // headers. An exception on the way frees the field list through its owner.
    static std::string write(const MimeMessageBuilder& b) {
        FieldsOwner fields(made(mailimf_fields_new_empty()), mailimf_fields_free);
        for (auto& [name, value] : b.extra_headers_) {
            if (!is_header_name(name)) {
                log_warn("mime header left out " + header_safe_text(name));
                continue;
            }
            add(fields.get(), made(mailimf_field_new_custom(dup(name), dup(encoded_header_words(value)))));
        }
        if (b.subject_) {
            auto* field = empty_field(MAILIMF_FIELD_SUBJECT);
            field->fld_data.fld_subject = made(mailimf_subject_new(dup(encoded_header_words(*b.subject_))));
            add(fields.get(), field);
        }
        // An identifier with nothing left after cleaning counts as not set, so no empty Message-ID
        // is written.
        if (b.message_id_ && !header_safe_identifier(*b.message_id_).empty()) {
            auto* field = empty_field(MAILIMF_FIELD_MESSAGE_ID);
            field->fld_data.fld_message_id = made(mailimf_message_id_new(dup(header_safe_identifier(*b.message_id_))));
            add(fields.get(), field);
        }
        add_ids(fields.get(), MAILIMF_FIELD_IN_REPLY_TO, b.in_reply_to_);
        add_ids(fields.get(), MAILIMF_FIELD_REFERENCES, b.references_);
        auto seconds = std::chrono::system_clock::to_time_t(b.date_.value_or(std::chrono::system_clock::now()));
        auto* date = empty_field(MAILIMF_FIELD_ORIG_DATE);
        date->fld_data.fld_orig_date = made(mailimf_orig_date_new(made(mailimf_get_date(seconds))));
        add(fields.get(), date);
        if (b.from_) {
            // Unlike a bad recipient, which is only left out, a bad sender stops the whole message
            // with invalid_email.
            if (!is_writable_addr_spec(b.from_->mailbox)) throw CVTError(data_error::invalid_email);
            auto* list = made(mailimf_mailbox_list_new_empty());
            auto* box = mailbox(*b.from_);
            if (mailimf_mailbox_list_add(list, box) != MAILIMF_NO_ERROR) {
                mailimf_mailbox_free(box);
                mailimf_mailbox_list_free(list);
                throw std::bad_alloc();
            }
            auto* field = empty_field(MAILIMF_FIELD_FROM);
            field->fld_data.fld_from = made(mailimf_from_new(list));
            add(fields.get(), field);
        }
        add_addresses(fields.get(), MAILIMF_FIELD_TO, b.to_);
        add_addresses(fields.get(), MAILIMF_FIELD_CC, b.cc_);
        add_addresses(fields.get(), MAILIMF_FIELD_BCC, b.bcc_);
        add_addresses(fields.get(), MAILIMF_FIELD_REPLY_TO, b.reply_to_);

        std::vector<MimeOwner> bodies;
        // At least one body always exists: empty text without HTML gives an empty text/plain part,
        // and empty text with HTML gives HTML alone. Plain text comes first because readers prefer
        // the last alternative they can show.
        if (!b.text_.empty() || !b.html_) bodies.push_back(text_leaf("text/plain", b.text_));
        if (b.html_) bodies.push_back(text_leaf("text/html", *b.html_));
        std::vector<MimeOwner> related;
        // With both bodies, one related part and one attachment, the tree is
        // mixed(related(alternative(plain, html), image), file). A level that would hold a single
        // child disappears.
        related.push_back(multipart("multipart/alternative", std::move(bodies)));
        for (auto& part : b.related_) related.push_back(file_leaf(*part));
        std::vector<MimeOwner> mixed;
        mixed.push_back(multipart("multipart/related", std::move(related)));
        for (auto& part : b.attachments_) mixed.push_back(file_leaf(*part));
        MimeOwner body = multipart("multipart/mixed", std::move(mixed));

        MimeOwner message(made(mailmime_new_message_data(nullptr)), mailmime_free);
        // The message frees the fields from here on, so the owner has to let go of them.
        mailmime_set_imf_fields(message.get(), fields.release());
        check(mailmime_smart_add_part(message.get(), body.get()));
        body.release();

        std::unique_ptr<MMAPString, decltype(&mmap_string_free)> out(made(mmap_string_new("")), mmap_string_free);
        int column = 0;
        check(mailmime_write_mem(out.get(), &column, message.get()));
        // Copied by length, before the buffer is freed on return.
        return std::string(out->str, out->len);
    }
};

// Each call builds a fresh tree and leaves the builder as it was, so it can be called again; a
// multipart message then gets new boundaries. A CVTError keeps its own code, while a failed
// allocation is reported as missing_mime.
std::expected<std::string, CVTError> MimeMessageBuilder::data() const {
    try {
        return MimeWriter::write(*this);
    } catch (const CVTError& error) {
        return std::unexpected(error);
    } catch (const std::bad_alloc&) {
        return std::unexpected(CVTError(draft_error::missing_mime));
    }
}

}  // namespace vantor
