/*
 * Turns the raw bytes of a mail into a MimeMessage with its headers, a tree of parts and the
 * joined body texts. parse_mime_message leads: it checks the size, has deep nesting cut out of the
 * bytes and lets libetpan parse the rest. Subject and dates then come from libetpan's fields, the
 * addresses from the bytes themselves. convert copies libetpan's tree into MimePart objects, and
 * collect_bodies reads the texts from that copy, so it has to run last. libetpan's tree lives
 * until parse_mime_message returns, and the result keeps no pointer into it.
 */
#include "MimeMessage.h"

#include <libetpan/libetpan.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "Content/Parsing/AddressText.h"
#include "Content/Parsing/CVTMimePartUtility.h"
#include "Content/Parsing/MimeNesting.h"
#include "Content/Text/CharsetDecoding.h"
#include "Content/Text/HeaderText.h"
#include "Content/Text/TransferDecoding.h"
#include "Core/Singletons/Log.h"
#include "Core/Utilities/AsciiText.h"
#include "Platform/Google/UrlCoding.h"

namespace vantor {

namespace {

using Clock = std::chrono::system_clock;

// libetpan allocates in C, so its trees must go back through its own free functions and not
// through delete.
struct MimeFree {
    void operator()(mailmime* m) const { mailmime_free(m); }
};
struct DateFree {
    void operator()(mailimf_date_time* d) const { mailimf_date_time_free(d); }
};

// A null list counts as empty and null items are skipped, so the callbacks need no check of the
// item itself, only of its fields.
template <class T, class F>
void for_each_in(clist* list, F&& f) {
    if (!list) return;
    for (clistiter* it = clist_begin(list); it; it = clist_next(it)) {
        if (auto* item = static_cast<T*>(clist_content(it))) f(item);
    }
}

// Turns a date in its own zone into a UTC time point.
std::optional<Clock::time_point> time_point_of(const mailimf_date_time* d) {
    // Dates outside years 1900 to 2200 (the clock's range ends in 2262), or with fields out of range, are
    // not dates.
    if (!d || d->dt_year < 1900 || d->dt_year > 2200 || d->dt_month < 1 || d->dt_month > 12 || d->dt_day < 1 ||
        d->dt_day > 31 || d->dt_hour < 0 || d->dt_hour > 23 || d->dt_min < 0 || d->dt_min > 59 || d->dt_sec < 0 ||
        d->dt_sec > 60 || d->dt_zone < -9959 || d->dt_zone > 9959) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = d->dt_year - 1900;
    tm.tm_mon = d->dt_month - 1;
    tm.tm_mday = d->dt_day;
    tm.tm_hour = d->dt_hour;
    tm.tm_min = d->dt_min;
    tm.tm_sec = d->dt_sec;
    // timegm reads the fields as UTC, whatever the zone of the machine. It also carries over what
    // the check above lets through: 31 April becomes 1 May, and second 60 the start of the next
    // minute.
    std::time_t t = timegm(&tm);
    // The zone is hours and minutes written as one number, not a count of minutes. For -0330 it is
    // -330: sign -1, then 3 * 3600 + 30 * 60 = 12600 seconds, which are added, so 12:00 becomes
    // 15:30 UTC.
    int zone = d->dt_zone;
    int sign = zone < 0 ? -1 : 1;
    zone = std::abs(zone);
    t -= sign * ((zone / 100) * 3600 + (zone % 100) * 60);
    return Clock::from_time_t(t);
}

// The date after the last ";" of a Received header.
std::optional<Clock::time_point> received_date_of(std::string_view value) {
    auto semicolon = value.rfind(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    std::string text(value.substr(semicolon + 1));
    std::size_t index = 0;
    mailimf_date_time* parsed = nullptr;
    if (mailimf_date_time_parse(text.c_str(), text.size(), &index, &parsed) != MAILIMF_NO_ERROR) return std::nullopt;
    // Frees the parsed date on return; time_point_of copies what it needs.
    std::unique_ptr<mailimf_date_time, DateFree> owned(parsed);
    return time_point_of(owned.get());
}

// Creates the list even when there is nothing to add, so a field that was there but gave no
// address differs from one that was absent.
void append_list(MimeAddressList& target, std::vector<MimeAddress> more) {
    if (!target) target.emplace();
    target->insert(target->end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The fields of the header at the start of the bytes as (name, value), each value as written with its folded
// lines; a line that is no field (an mbox "From " line) is skipped, and the first empty line ends the header.
std::vector<std::pair<std::string_view, std::string_view>> header_fields(std::string_view bytes) {
    // Names and values are views into the caller's bytes, so those must outlive the result.
    std::vector<std::pair<std::string_view, std::string_view>> fields;
    // False after a skipped line, so that its folded lines are skipped with it and don't get
    // attached to the field before.
    bool in_field = false;
    for (std::size_t at = 0; at < bytes.size();) {
        // A last line without a line break ends at the end of the bytes.
        auto end = std::min(bytes.find('\n', at), bytes.size());
        auto line = bytes.substr(at, end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) break;
        if (line.front() == ' ' || line.front() == '\t') {
            if (in_field) {
                // Stretches the value from its own start to the end of this line, which works
                // because both are views of one buffer. For "To: a@x," followed by " b@x" the
                // value is both lines with the line break between them.
                auto& value = fields.back().second;
                auto length = static_cast<std::size_t>(line.data() + line.size() - value.data());
                value = std::string_view(value.data(), length);
            }
        } else {
            auto colon = line.find(':');
            // A line with no colon gets an empty name and so is no field. Blanks before the colon
            // are dropped: "Subject : x" has the name "Subject".
            auto name = colon == std::string_view::npos ? std::string_view{} : line.substr(0, colon);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
            // A field name is made of printable ASCII without blanks. That rules out an mbox line
            // although its time holds a colon: "From a@x Mon Jan 1 10:00:00" would give the name
            // "From a@x Mon Jan 1 10".
            in_field = !name.empty() &&
                       std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 127; });
            if (in_field) fields.emplace_back(name, line.substr(colon + 1));
        }
        at = end + 1;
    }
    return fields;
}

// A display name as the reader shows it: quoted strings without their quotes and escapes.
std::string unquoted_name(std::string_view name) {
    // Only a backslash inside quotes is an escape, and the character after it is taken as it is,
    // even a quote: "Smith, \"Joe\"" becomes Smith, "Joe". Outside quotes a backslash stays.
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '"') quoted = !quoted;
        else if (quoted && c == '\\' && i + 1 < name.size()) out += name[++i];
        else out += c;
    }
    return trim_blanks(out);
}

// The addresses of one address field; an address whose text holds no mail has no mailbox.
std::vector<MimeAddress> addresses_of(std::string_view value) {
    std::vector<MimeAddress> out;
    for (auto& [name, mail] : parse_address_list(text_to_utf8(value, "utf-8"))) {
        MimeAddress address;
        if (!mail.empty()) address.mailbox = std::move(mail);
        // The quotes go only now, after the list was split, because until then they mark which
        // commas belong to a name.
        address.display_name = unquoted_name(name);
        out.push_back(std::move(address));
    }
    return out;
}

// libetpan's address reader drops the blanks of a quoted local part ("john smith"@example.com): the address
// fields are read from their text as written, by the reader mail from Gmail goes through. A blank field names
// nobody; the first From that names somebody is the sender, else the first such Sender.
void read_address_fields(std::string_view bytes, MimeMessage& message) {
    // Held back until all fields are read, since a From may still follow the Sender.
    std::optional<MimeAddress> sender_field;
    for (auto [name, value] : header_fields(bytes)) {
        bool from = iequals(name, "From");
        bool sender = iequals(name, "Sender");
        // A field given twice adds to the same list, unlike From and Sender, where the first with
        // an address counts.
        MimeAddressList* list = iequals(name, "To")         ? &message.to
                                : iequals(name, "Cc")       ? &message.cc
                                : iequals(name, "Bcc")      ? &message.bcc
                                : iequals(name, "Reply-To") ? &message.reply_to
                                                            : nullptr;
        if (!from && !sender && !list) continue;
        if (value.find_first_not_of(" \t\r\n") == std::string_view::npos) continue;
        auto addresses = addresses_of(value);
        if (list) {
            append_list(*list, std::move(addresses));
        } else if (!addresses.empty()) {
            // Of several addresses in one From only the first becomes the sender.
            auto& target = from ? message.sender : sender_field;
            if (!target) target = std::move(addresses.front());
        }
    }
    if (!message.sender && sender_field) message.sender = std::move(sender_field);
}

// Reads subject and dates only. The caller has checked that fields and its list are not null.
void read_header(mailimf_fields* fields, MimeMessage& message) {
    bool received_seen = false;
    for_each_in<mailimf_field>(fields->fld_list, [&](mailimf_field* f) {
        switch (f->fld_type) {
            case MAILIMF_FIELD_SUBJECT:
                if (f->fld_data.fld_subject && f->fld_data.fld_subject->sbj_value && !message.subject) {
                    message.subject = decode_header_text(f->fld_data.fld_subject->sbj_value);
                }
                break;
            case MAILIMF_FIELD_ORIG_DATE:
                // A first date that can't be used leaves the message without one, so a later Date
                // field can still supply it.
                if (f->fld_data.fld_orig_date && !message.date) {
                    message.date = time_point_of(f->fld_data.fld_orig_date->dt_date_time);
                }
                break;
            case MAILIMF_FIELD_OPTIONAL_FIELD: {
                auto* optional = f->fld_data.fld_optional_field;
                if (!optional || !optional->fld_name) break;
                if (iequals(optional->fld_name, "Received")) {
                    // Only the first Received field is tried, even when its date can't be read:
                    // the flag, not the date, decides.
                    if (!received_seen && optional->fld_value) message.received_date = received_date_of(optional->fld_value);
                    received_seen = true;
                }
                break;
            }
            default: break;
        }
    });
}

// An RFC 2231 value: charset'language'percent-encoded text.
std::string rfc2231_value(std::string_view value) {
    // For UTF-8''na%C3%AFve.txt the first quote ends the charset and the second the empty
    // language, and the rest decodes to naïve.txt. With fewer than two quotes the value is read as
    // ordinary header text.
    auto first = value.find('\'');
    auto second = first == std::string_view::npos ? first : value.find('\'', first + 1);
    if (second == std::string_view::npos) return decode_header_text(value);
    std::string charset = lower_ascii(std::string(value.substr(0, first)));
    // Percent escapes stand for bytes in the named charset, so they are undone before the text is
    // converted.
    return text_to_utf8(percent_decode(value.substr(second + 1)), charset);
}

// The first parameter of that name with a value wins; letter case doesn't matter.
std::optional<std::string> extended_parameter(clist* parameters, std::string_view name) {
    std::optional<std::string> found;
    for_each_in<mailmime_parameter>(parameters, [&](mailmime_parameter* p) {
        if (!found && p->pa_name && p->pa_value && iequals(p->pa_name, name)) found = rfc2231_value(p->pa_value);
    });
    return found;
}

// Tries four places in turn: the disposition's filename*, its filename, the content type's name*,
// then its name. The disposition comes before the content type, and within each the form that
// names its charset comes before the plain one.
std::optional<std::string> file_name_of(const mailmime_single_fields& single, const mailmime* mime) {
    if (single.fld_disposition) {
        std::optional<std::string> extended;
        for_each_in<mailmime_disposition_parm>(single.fld_disposition->dsp_parms, [&](mailmime_disposition_parm* p) {
            if (!extended && p->pa_type == MAILMIME_DISPOSITION_PARM_PARAMETER && p->pa_data.pa_parameter &&
                p->pa_data.pa_parameter->pa_name && p->pa_data.pa_parameter->pa_value &&
                iequals(p->pa_data.pa_parameter->pa_name, "filename*")) {
                extended = rfc2231_value(p->pa_data.pa_parameter->pa_value);
            }
        });
        if (extended) return extended;
    }
    if (single.fld_disposition_filename) return decode_header_text(single.fld_disposition_filename);
    if (mime->mm_content_type) {
        if (auto extended = extended_parameter(mime->mm_content_type->ct_parameters, "name*")) return extended;
    }
    if (single.fld_content_name) return decode_header_text(single.fld_content_name);
    return std::nullopt;
}

// No value means the part has no text data at all; an empty vector means a body of no bytes.
std::optional<std::vector<std::uint8_t>> body_of(const mailmime_data* data) {
    if (!data || data->dt_type != MAILMIME_DATA_TEXT) return std::nullopt;
    const char* text = data->dt_data.dt_text.dt_data;
    std::size_t length = data->dt_data.dt_text.dt_length;
    if (!text) return std::vector<std::uint8_t>{};
    // These bytes are already decoded, so running them through a decoder would damage them.
    if (!data->dt_encoded) return std::vector<std::uint8_t>(text, text + length);
    // Quoted-printable goes through our decoder: libetpan's reads past the end of a part that ends in a
    // cut-off "=X" escape.
    if (data->dt_encoding == MAILMIME_MECHANISM_QUOTED_PRINTABLE) {
        std::string decoded = decode_quoted_printable(std::string_view(text, length));
        return std::vector<std::uint8_t>(decoded.begin(), decoded.end());
    }
    std::size_t index = 0;
    char* decoded = nullptr;
    std::size_t decoded_length = 0;
    if (mailmime_part_parse(text, length, &index, data->dt_encoding, &decoded, &decoded_length) != MAILIMF_NO_ERROR) {
        // A body that can't be decoded is kept as it was written and not lost.
        return std::vector<std::uint8_t>(text, text + length);
    }
    // Copied out first, because the decoded buffer belongs to libetpan and is freed on the next
    // line.
    std::vector<std::uint8_t> out(decoded, decoded + decoded_length);
    mailmime_decoded_part_free(decoded);
    return out;
}

// The part tree; what lies below max_mime_depth is left out and counted in cut.
std::shared_ptr<MimePart> convert(mailmime* mime, int depth, std::size_t& cut) {
    // Calls itself for child parts and embedded messages, one depth further each time. All calls
    // share cut, so it ends as the sum for the whole tree.
    auto part = std::make_shared<MimePart>();
    part->mime_type = CVTMimePartUtility::mime_type_of(mime->mm_content_type);
    if (part->mime_type.empty()) part->mime_type = "text/plain";  // RFC 2045's default
    // Holds pointers into mime, so everything kept in the part is copied from it.
    mailmime_single_fields single;
    mailmime_single_fields_init(&single, mime->mm_mime_fields, mime->mm_content_type);
    part->file_name = file_name_of(single, mime);
    if (single.fld_id && *single.fld_id) part->content_id = single.fld_id;
    // True only when the part says inline itself; a part without a disposition is not marked.
    part->is_inline = single.fld_disposition && single.fld_disposition->dsp_type &&
                      single.fld_disposition->dsp_type->dsp_type == MAILMIME_DISPOSITION_TYPE_INLINE;
    if (single.fld_content_charset) part->charset = lower_ascii(single.fld_content_charset);

    switch (mime->mm_type) {
        case MAILMIME_SINGLE: part->data = body_of(mime->mm_data.mm_single); break;
        case MAILMIME_MULTIPLE:
            part->is_multipart = true;
            // The container at the cap stays in the tree, but without parts. Only its direct
            // children are counted: one holding three adds 3, whatever lies inside them.
            if (depth >= max_mime_depth) {
                cut += clist_count(mime->mm_data.mm_multipart.mm_mp_list);
                break;
            }
            for_each_in<mailmime>(mime->mm_data.mm_multipart.mm_mp_list,
                                  [&](mailmime* child) { part->parts.push_back(convert(child, depth + 1, cut)); });
            break;
        case MAILMIME_MESSAGE:
            part->is_message = true;
            // An embedded message that wasn't parsed is still marked as a message, with no main
            // part.
            if (!mime->mm_data.mm_message.mm_msg_mime) break;
            if (depth >= max_mime_depth) {
                ++cut;
                break;
            }
            part->message_main_part = convert(mime->mm_data.mm_message.mm_msg_mime, depth + 1, cut);
            break;
        default: break;
    }
    return part;
}

// An empty file name counts as none, so such a text part still belongs to the body.
bool is_attachment_like(const MimePart& part) {
    return part.file_name.has_value() && !part.file_name->empty();
}

// The body texts of a message: its text/plain and text/html parts, embedded messages left out.
void collect_bodies(const MimePart& part, MimeMessage& message) {
    // Goes through the parts in their order, so the texts join in that order too. When a mail has
    // the same content as plain text and as HTML, both are collected, each into its own field.
    if (part.is_multipart) {
        for (const auto& child : part.parts) collect_bodies(*child, message);
        return;
    }
    // A text part with a file name, such as notes.txt, is an attachment and not part of the body.
    if (part.is_message || !part.data || is_attachment_like(part)) return;
    std::string_view bytes(reinterpret_cast<const char*>(part.data->data()), part.data->size());
    if (part.mime_type == "text/plain") {
        // Plain texts get a line break between them, "a" and "b" giving "a\nb", but none before
        // the first. HTML pieces are joined directly.
        if (!message.plain_text.empty()) message.plain_text += "\n";
        message.plain_text += text_to_utf8(bytes, part.charset);
    } else if (part.mime_type == "text/html") {
        message.html += text_to_utf8(bytes, part.charset);
    }
}

}  // namespace

std::string decode_header_text(std::string_view raw) {
    // Raw 8-bit text between the encoded words is UTF-8 when it is valid (Windows-1252 otherwise); it is
    // read before the words are decoded, so a word's text never decides how the raw text is read.
    return decode_encoded_words(text_to_utf8(unfold_header_value(raw), "utf-8"));
}

// Returns nothing when the bytes can't be read as a message and then writes why to reason, which
// may be null. On success reason is left untouched.
std::optional<MimeMessage> parse_mime_message(std::string_view bytes, std::string* reason) {
    auto refuse = [&](const char* why) -> std::optional<MimeMessage> {
        if (reason) *reason = why;
        return std::nullopt;
    };
    if (bytes.empty()) return refuse("the message file is empty");
    // Checked before any parsing, so the work and memory spent on one message stay bounded.
    if (bytes.size() > max_mime_message_bytes) return refuse("the message file is too large");
    // libetpan recurses once per level: the levels below the cap are made single parts before it reads them.
    auto nesting_cut = cut_deep_nesting(bytes, max_mime_depth);
    if (nesting_cut) {
        // From here on bytes refers to what nesting_cut holds, so nesting_cut must stay alive for
        // the parser and for read_address_fields below.
        bytes = nesting_cut->bytes;
        if (nesting_cut->headers_beyond_cap > 0) {
            log_warn("MIME message with more than " + std::to_string(max_container_headers) +
                     " multipart or message parts: " + std::to_string(nesting_cut->headers_beyond_cap) +
                     " more read as single parts");
        }
        if (nesting_cut->parentheses_blanked > 0) {
            log_warn("MIME message with comments nested more than " + std::to_string(max_comment_nesting) +
                     " deep: " + std::to_string(nesting_cut->parentheses_blanked) + " parentheses blanked");
        }
    }
    std::size_t index = 0;
    mailmime* parsed = nullptr;
    if (mailmime_parse(bytes.data(), bytes.size(), &index, &parsed) != MAILIMF_NO_ERROR || !parsed) {
        return refuse("the message file is not a MIME message");
    }
    // Takes ownership right after the parse, so each later return frees the tree.
    std::unique_ptr<mailmime, MimeFree> root(parsed);
    // mm_data is a union, and mm_message is its valid member only for this type. Any other root
    // leaves fields null and is refused, so the later uses of mm_message are sound.
    mailimf_fields* fields = root->mm_type == MAILMIME_MESSAGE ? root->mm_data.mm_message.mm_fields : nullptr;
    if (!fields || !fields->fld_list || clist_count(fields->fld_list) == 0) {
        return refuse("the message file has no header");
    }
    MimeMessage message;
    read_header(fields, message);
    read_address_fields(bytes, message);
    // A mail with a header but no body is still a message; it is returned with no main part.
    if (root->mm_data.mm_message.mm_msg_mime) {
        std::size_t cut = 0;
        // The outermost part has depth 0, so containers at depths 0 to max_mime_depth - 1 keep
        // their children.
        message.main_part = convert(root->mm_data.mm_message.mm_msg_mime, 0, cut);
        if (cut > 0) {
            log_warn("MIME parts nested more than " + std::to_string(max_mime_depth) + " levels deep left out: " +
                     std::to_string(cut));
        }
        collect_bodies(*message.main_part, message);
    }
    return message;
}

}  // namespace vantor
