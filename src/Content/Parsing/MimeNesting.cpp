#include "MimeNesting.h"

#include <vector>

#include "Core/Utilities/AsciiText.h"

namespace vantor {

namespace {

constexpr std::string_view content_type_name = "content-type";
// What a cut part's "Content-Type" becomes: a field of the same length that no reader takes for a type.
constexpr std::string_view cut_field_name = "X-Cut-Nested";
static_assert(cut_field_name.size() == content_type_name.size());

bool is_folding_blank(char c) { return c == ' ' || c == '\t'; }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

// The text's lines, each without its line break ("\n" or "\r\n", as libetpan reads them).
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool next(std::string_view& line, std::size_t& offset) {
        if (position_ >= text_.size()) return false;
        offset = position_;
        auto end = text_.find('\n', position_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(position_, end - position_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        position_ = end + 1;
        return true;
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// A header line's field name and value; nothing for a line that starts no field.
std::optional<std::pair<std::string_view, std::string_view>> field_of(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        auto c = static_cast<unsigned char>(line[i]);
        if (c <= ' ' || c >= 127 || c == ':') break;
        ++i;
    }
    std::size_t name_end = i;
    while (i < line.size() && is_folding_blank(line[i])) ++i;
    if (name_end == 0 || i >= line.size() || line[i] != ':') return std::nullopt;
    return std::pair{line.substr(0, name_end), line.substr(i + 1)};
}

struct ContentType {
    std::string type, subtype, boundary;  // type and subtype lower-cased
};

std::string_view token_at(std::string_view text, std::size_t& i) {
    while (i < text.size() && is_folding_blank(text[i])) ++i;
    std::size_t begin = i;
    while (i < text.size() && !is_folding_blank(text[i]) && text[i] != ';' && text[i] != '/' && text[i] != '=' &&
           text[i] != '(' && text[i] != '"')
        ++i;
    return text.substr(begin, i - begin);
}

std::optional<ContentType> content_type_of(std::string_view value) {
    ContentType out;
    std::size_t i = 0;
    out.type = lower_ascii(token_at(value, i));
    while (i < value.size() && is_folding_blank(value[i])) ++i;
    if (out.type.empty() || i >= value.size() || value[i] != '/') return std::nullopt;
    ++i;
    out.subtype = lower_ascii(token_at(value, i));
    // Parameters: the boundary is the one that matters here.
    while (i < value.size()) {
        if (value[i] != ';') {
            ++i;
            continue;
        }
        ++i;
        std::string name = lower_ascii(token_at(value, i));
        while (i < value.size() && is_folding_blank(value[i])) ++i;
        if (i >= value.size() || value[i] != '=') continue;
        ++i;
        while (i < value.size() && is_folding_blank(value[i])) ++i;
        std::string parameter;
        if (i < value.size() && value[i] == '"') {
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                parameter += value[i];
            }
            ++i;
        } else {
            parameter = std::string(token_at(value, i));
        }
        if (name == "boundary" && out.boundary.empty()) out.boundary = std::move(parameter);
    }
    return out;
}

// One part's header as far as its structure goes.
struct Header {
    std::optional<ContentType> type;  // the first readable one
    std::string encoding;
    std::vector<std::size_t> type_fields;  // offsets of its "Content-Type" lines
    std::string_view field_name;            // the field being read, and its value so far
    std::string field_value;
    std::size_t field_offset = 0;

    void finish_field() {
        if (iequals(field_name, content_type_name)) {
            type_fields.push_back(field_offset);
            if (!type) type = content_type_of(field_value);
        } else if (iequals(field_name, "content-transfer-encoding") && encoding.empty()) {
            encoding = lower_ascii(trim_blanks(field_value));
        }
        field_name = {};
        field_value.clear();
    }
};

enum class Kind { single, multipart, message };

struct Multipart {
    std::string boundary;
    int depth = 0;
    bool digest = false;  // its parts are messages unless they say otherwise
};

class Scanner {
public:
    Scanner(std::string_view bytes, int max_depth) : bytes_(bytes), max_depth_(max_depth) {}

    void run() {
        Lines lines(bytes_);
        std::string_view line;
        std::size_t offset = 0;
        while (lines.next(line, offset)) {
            if (ends_a_part(line)) continue;
            while (in_header_ && !read_header_line(line, offset)) {
            }
        }
        if (in_header_) end_header();
    }

    std::optional<std::string> copy;
    std::size_t parts_cut = 0;

private:
    std::string_view bytes_;
    int max_depth_;
    std::vector<Multipart> open_;  // the multiparts the current line lies in, outermost first
    bool in_header_ = true;        // the message's own header comes first
    int depth_ = 0;                // of the part whose header is read
    bool message_by_default_ = false;
    Header header_;

    // A boundary line of an open multipart (the outermost one it names): ends the part it lies in, and
    // starts the next part or closes the multipart. As libetpan reads it, the boundary is followed by "--"
    // (the close) or by nothing but blanks.
    bool ends_a_part(std::string_view line) {
        if (!line.starts_with("--")) return false;
        auto rest = line.substr(2);
        for (std::size_t i = 0; i < open_.size(); ++i) {
            if (!rest.starts_with(open_[i].boundary)) continue;
            auto after = rest.substr(open_[i].boundary.size());
            bool closes = after.starts_with("--");
            if (!closes && after.find_first_not_of(" \t") != std::string_view::npos) continue;
            open_.resize(i + 1);
            if (closes) {
                open_.pop_back();
                in_header_ = false;  // the epilogue
            } else {
                start_header(open_.back().depth + 1, open_.back().digest);
            }
            return true;
        }
        return false;
    }

    void start_header(int depth, bool message_by_default) {
        in_header_ = true;
        depth_ = depth;
        message_by_default_ = message_by_default;
        header_ = Header{};
    }

    // False when the header ended before this line, which then belongs to what follows the header.
    bool read_header_line(std::string_view line, std::size_t offset) {
        if (line.empty()) {
            end_header();
            return true;
        }
        if (is_folding_blank(line.front()) && !header_.field_name.empty()) {
            header_.field_value += line;
            return true;
        }
        auto field = field_of(line);
        if (!field) {
            end_header();
            return false;
        }
        if (!header_.field_name.empty()) header_.finish_field();
        header_.field_name = field->first;
        header_.field_value = std::string(field->second);
        header_.field_offset = offset;
        return true;
    }

    void end_header() {
        if (!header_.field_name.empty()) header_.finish_field();
        Kind kind = kind_of(header_);
        if (kind != Kind::single && depth_ > max_depth_ && !header_.type_fields.empty()) {
            for (auto offset : header_.type_fields) rename_field(offset);
            ++parts_cut;
            kind = Kind::single;
        }
        switch (kind) {
            case Kind::multipart:
                open_.push_back({header_.type->boundary, depth_, header_.type->subtype == "digest"});
                in_header_ = false;
                break;
            case Kind::message: start_header(depth_ + 1, false); break;
            case Kind::single: in_header_ = false; break;
        }
    }

    // libetpan's choice: a multipart needs a boundary, and an encoded message is read as a single part.
    Kind kind_of(const Header& header) const {
        Kind kind = Kind::single;
        if (!header.type) {
            if (message_by_default_) kind = Kind::message;
        } else if (header.type->type == "multipart") {
            if (!header.type->boundary.empty()) kind = Kind::multipart;
        } else if (header.type->type == "message" && header.type->subtype == "rfc822") {
            kind = Kind::message;
        }
        if (kind == Kind::message && (header.encoding == "base64" || header.encoding == "quoted-printable")) {
            kind = Kind::single;
        }
        return kind;
    }

    void rename_field(std::size_t offset) {
        if (!copy) copy.emplace(bytes_);
        copy->replace(offset, cut_field_name.size(), cut_field_name);
    }
};

// Whether the "Content-Type" line at offset (with its folded lines) could name a multipart or a message.
bool names_a_container(std::string_view text, std::size_t offset) {
    std::size_t end = offset;
    do {
        end = text.find('\n', end);
        if (end == std::string_view::npos) {
            end = text.size();
            break;
        }
        ++end;
    } while (end < text.size() && is_folding_blank(text[end]));
    auto value = lower_ascii(text.substr(offset, end - offset));
    return value.find("multipart") != std::string::npos || value.find("message") != std::string::npos;
}

// The container headers past the cap, in the order of the text.
std::vector<std::size_t> container_headers_past_cap(std::string_view text) {
    std::vector<std::size_t> past;
    std::size_t seen = 0;
    Lines lines(text);
    std::string_view line;
    std::size_t offset = 0;
    while (lines.next(line, offset)) {
        if (!starts_with_ignoring_case(line, content_type_name) || !names_a_container(text, offset)) continue;
        if (++seen > max_container_headers) past.push_back(offset);
    }
    return past;
}

// libetpan also recurses once per nested comment of a header field. A field's comments end with its
// logical line (a line and the lines folded onto it), so the parentheses that open past
// max_comment_nesting there are the ones to blank; counting every "(" as a comment's never counts low.
std::vector<std::size_t> parentheses_past_cap(std::string_view text) {
    std::vector<std::size_t> past;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n' && !(i + 1 < text.size() && is_folding_blank(text[i + 1]))) {
            depth = 0;
        } else if (c == '(') {
            if (depth < max_comment_nesting) ++depth;
            else past.push_back(i);
        } else if (c == ')' && depth > 0) {
            --depth;
        }
    }
    return past;
}

}  // namespace

std::optional<NestingCut> cut_deep_nesting(std::string_view bytes, int max_depth) {
    Scanner scanner(bytes, max_depth);
    scanner.run();
    std::string_view scanned = scanner.copy ? std::string_view(*scanner.copy) : bytes;
    auto past_cap = container_headers_past_cap(scanned);
    auto parentheses = parentheses_past_cap(scanned);
    if (!scanner.copy && past_cap.empty() && parentheses.empty()) return std::nullopt;
    NestingCut cut;
    cut.bytes = scanner.copy ? std::move(*scanner.copy) : std::string(bytes);
    for (auto offset : past_cap) cut.bytes.replace(offset, cut_field_name.size(), cut_field_name);
    for (auto offset : parentheses) cut.bytes[offset] = ' ';
    cut.parts_cut = scanner.parts_cut;
    cut.headers_beyond_cap = past_cap.size();
    cut.parentheses_blanked = parentheses.size();
    return cut;
}

}  // namespace vantor
