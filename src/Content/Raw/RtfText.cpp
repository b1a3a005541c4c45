/*
 * Reads RTF in one pass and returns its body text as UTF-8. The main loop sends each character to
 * group handling, to the control parser or to the text buffer. Buffered bytes are decoded in the
 * current code page once other output follows, a group closes or the input ends, which keeps the
 * output in document order. Skipping and the fallback count belong to a group and end with it,
 * while code page, pending fallback and a held surrogate belong to the whole document.
 */
#include "RtfText.h"

#include <array>
#include <cctype>
#include <vector>

#include "Content/Text/CharsetDecoding.h"
#include "Content/Text/HeaderText.h"
#include "Core/Utilities/AsciiText.h"
#include "Platform/Foundation/HexDigit.h"

namespace vantor {

namespace {

// Destinations whose text is not part of the document's body.
constexpr std::array<std::string_view, 28> skipped_destinations = {
    "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "fldinst", "header", "footer", "headerl",
    "headerr", "footerl", "footerr", "footnote", "themedata", "colorschememapping", "datastore", "latentstyles",
    "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl", "mmathPr", "filetbl", "revtbl",
    "userprops", "nonshppict"};

// Settings that last until the group's closing brace. A change inside a group alters the copy on
// top of the stack, so the outer values are back once it is popped.
struct GroupState {
    bool skip = false;
    int unicode_skip = 1;  // \ucN: fallback characters after each \uN
};

enum class Codepage { windows1252, latin1, utf8 };

class RtfReader {
public:
    explicit RtfReader(std::string_view rtf) : in_(rtf) {}

    std::string read() {
        while (pos_ < in_.size()) {
            char c = in_[pos_++];
            if (c == '{') {
                // A new group starts as a copy of the enclosing one, so groups nested in a skipped
                // destination are skipped too.
                stack_.push_back(state());
            } else if (c == '}') {
                // A multi-byte sequence cannot continue past a closing brace, because its bytes
                // are decoded here. A brace too many finds an empty stack and pops nothing.
                flush_bytes();
                if (!stack_.empty()) stack_.pop_back();
            } else if (c == '\\') {
                control();
            } else if (c == '\r' || c == '\n') {
                // Line breaks in the source are not text.
            } else {
                text_byte(static_cast<unsigned char>(c));
            }
        }
        flush_bytes();
        return out_;
    }

private:
    GroupState& state() {
        // Text outside any group gets a default state. The first '{' of a document therefore
        // leaves two entries: this default and its copy.
        if (stack_.empty()) stack_.push_back({});
        return stack_.back();
    }

    void text_byte(unsigned char b) {
        if (pending_skip_ > 0) {
            --pending_skip_;
            return;
        }
        if (state().skip) return;
        bytes_ += static_cast<char>(b);
    }

    // Bytes are collected and decoded together so that UTF-8 sequences split over \'hh stay whole.
    void flush_bytes() {
        if (bytes_.empty()) return;
        switch (codepage_) {
            case Codepage::utf8: out_ += text_to_utf8(bytes_, "utf-8"); break;
            case Codepage::latin1: out_ += latin1_to_utf8(bytes_); break;
            case Codepage::windows1252: out_ += windows1252_to_utf8(bytes_); break;
        }
        bytes_.clear();
    }

    // The text has to be UTF-8 already, as it bypasses the code page. Collected bytes go out
    // first, otherwise a line feed would land ahead of the text before it.
    void emit(std::string_view text) {
        if (state().skip) return;
        flush_bytes();
        out_ += text;
    }

    void emit_code_point(char32_t c) {
        if (state().skip) return;
        flush_bytes();
        if (c >= 0xD800 && c <= 0xDBFF) {
            high_surrogate_ = c;
            return;
        }
        if (c >= 0xDC00 && c <= 0xDFFF && high_surrogate_) {
            c = 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (c - 0xDC00);
        }
        high_surrogate_ = 0;
        append_utf8(out_, c);
    }

    void control() {
        if (pos_ >= in_.size()) return;
        char c = in_[pos_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            symbol(c);
            return;
        }
        std::size_t start = pos_;
        while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_])) && pos_ - start < 32) ++pos_;
        std::string_view word = in_.substr(start, pos_ - start);
        bool has_param = false;
        long param = 0;
        bool negative = false;
        if (pos_ < in_.size() && in_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        int digits = 0;
        while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
            // Digits after the tenth are consumed but not added, so an overlong number neither
            // grows further nor shows up as text.
            if (digits++ < 10) param = param * 10 + (in_[pos_] - '0');
            has_param = true;
            ++pos_;
        }
        if (negative) param = -param;
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word
        word_(word, has_param, param);
    }

    void symbol(char c) {
        switch (c) {
            // Escaped characters take the same way as plain text, so they count as fallback and
            // are decoded together with their neighbours.
            case '\\': case '{': case '}': text_byte(static_cast<unsigned char>(c)); break;
            case '\'': {
                if (pos_ + 2 > in_.size()) return;
                int hi = hex_digit_value(in_[pos_]), lo = hex_digit_value(in_[pos_ + 1]);
                pos_ += 2;
                // \'e9 gives 14 * 16 + 9 = 233, which is "é" in Windows-1252. A pair that is not
                // hexadecimal is consumed without output.
                if (hi >= 0 && lo >= 0) text_byte(static_cast<unsigned char>(hi * 16 + lo));
                break;
            }
            case '*': state().skip = true; break;
            case '~': emit("\u00A0"); break;
            case '_': emit("-"); break;
            case '\n': case '\r': emit("\n"); break;
            default: break;  // \- (optional hyphen), \: and the like carry no text
        }
    }

    void word_(std::string_view word, bool has_param, long param) {
        pending_skip_ = 0;
        if (word == "par" || word == "line" || word == "row") {
            emit("\n");
        } else if (word == "tab" || word == "cell") {
            emit("\t");
        } else if (word == "u" && has_param) {
            emit_code_point(static_cast<char32_t>(param < 0 ? param + 65536 : param));
            if (!state().skip) pending_skip_ = state().unicode_skip;
        } else if (word == "uc" && has_param) {
            state().unicode_skip = param < 0 ? 0 : static_cast<int>(param > 8 ? 8 : param);
        } else if (word == "ansicpg" && has_param) {
            // Code pages other than UTF-8 and Latin-1, 1250 for example, are read as Windows-1252.
            codepage_ = param == 65001 ? Codepage::utf8 : param == 28591 ? Codepage::latin1 : Codepage::windows1252;
        } else if (word == "emdash") {
            emit("\u2014");
        } else if (word == "endash") {
            emit("\u2013");
        } else if (word == "bullet") {
            emit("\u2022");
        } else if (word == "lquote") {
            emit("\u2018");
        } else if (word == "rquote") {
            emit("\u2019");
        } else if (word == "ldblquote") {
            emit("\u201C");
        } else if (word == "rdblquote") {
            emit("\u201D");
        } else {
            for (auto skipped : skipped_destinations) {
                if (word == skipped) {
                    // Set on the current group, so the text after its closing brace is read again.
                    // Unknown words change nothing.
                    state().skip = true;
                    break;
                }
            }
        }
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    std::vector<GroupState> stack_;
    std::string out_;
    std::string bytes_;
    Codepage codepage_ = Codepage::windows1252;
    int pending_skip_ = 0;
    char32_t high_surrogate_ = 0;
};

}  // namespace

std::optional<std::string> rtf_plain_text(std::string_view rtf) {
    std::size_t start = 0;
    while (start < rtf.size() && std::isspace(static_cast<unsigned char>(rtf[start]))) ++start;
    // The start is at most the size, so substr does not throw, and empty or shorter input simply
    // fails the comparison.
    if (rtf.substr(start, 5) != "{\\rtf") {
        return std::nullopt;
    }
    return RtfReader(rtf.substr(start)).read();
}

}  // namespace vantor
