// Mail HTML made inert for the reader: an allow-list of elements, attributes, URL schemes and CSS, so nothing in
// a message can run script, submit, frame, redirect or load what the user did not allow.
#pragma once
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "Content/Html/HtmlEscape.h"

namespace vantor {

struct SanitizeOptions {
    bool allow_remote_images = false;
    // Quoted replies (Gmail and Yahoo quote blocks, cited blockquotes, Outlook's reply header) are folded into
    // <details class="vr-quote"> that the reader opens on a click, without script.
    bool fold_quotes = false;
    // For a printout of a thread of several messages: the first element matching each of the quote and
    // signature selectors below, tried in their order, is left out (at most one per selector), so the page
    // shows what each message itself says. Matching runs on the parsed mail before anything is dropped.
    bool extract_blocks = false;
    // Inline styles lose "!important", so the page's own important rules win over them (the composer keeps
    // quotes in their boxes and pasted HTML in the flow of the text this way).
    bool yield_inline_styles = false;
    // Bounds of the input and the output (bytes): larger mail fails as too_large or output_too_large.
    std::size_t max_input = 4 * 1024 * 1024;
    std::size_t max_output = 8 * 1024 * 1024;
};

// Tried in this order; the first element in document order matching one goes, then the next selector is tried.
inline constexpr const char* k_extracted_block_selectors[] = {
    ".corvane_on",        ".gmail_signature",
    ".gmail_quote",       "#AppleMailSignature",
    "#CanarySig",         "div[name=messageSignatureSection]",
    "blockquote[type=cite]",
};

enum class SanitizeFailure { too_large, too_deep, parse_failed, output_too_large };

struct SanitizeError {
    SanitizeFailure failure;
    std::string message;
};

// Bounds of one sanitisation unless its options say otherwise: larger or deeper mail fails, and callers show its
// text escaped instead.
inline constexpr std::size_t k_sanitize_max_input = SanitizeOptions{}.max_input;
inline constexpr std::size_t k_sanitize_max_output = SanitizeOptions{}.max_output;
inline constexpr int k_sanitize_max_depth = 400;

// The body of the mail as an HTML fragment (its kept style sheets first). Fails closed: an error means the HTML
// must not be shown as HTML.
std::expected<std::string, SanitizeError> sanitize_mail_html(std::string_view html, const SanitizeOptions& = {});

}  // namespace vantor
