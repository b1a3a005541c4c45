#pragma once
// What the reader benchmarks show: newsletter-sized messages, and the plain way of making a thread's page from
// them (the same messages' HTML concatenated into the same templates and written, without sanitising, escaping
// or reading records), and the same page with each body also parsed, as no page of mail can skip.
#include <gumbo.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Reader/CVTHtmlManager.h"

namespace bench {

// A newsletter-sized message: a style sheet, a table of linked paragraphs, an image, a quoted reply.
inline std::string newsletter_html(int n) {
    std::string para = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor. ";
    std::string html = "<html><head><style>td { padding: 4px; color: #333 } .big { font-size: 18px }</style></head>"
                       "<body><p class=\"big\">Message " + std::to_string(n) + "</p><table>";
    for (int i = 0; i < 20; ++i)
        html += "<tr><td style=\"padding:4px\"><a href=\"https://example.com/" + std::to_string(i) + "\">" + para +
                "</a></td></tr>";
    html += "</table><img src=\"https://example.com/banner.png\" width=\"600\" height=\"80\">"
            "<div class=\"gmail_quote\"><blockquote type=\"cite\">" + para + para + "</blockquote></div></body></html>";
    return html;
}

// The file made afresh. Truncating the old one in place instead would make ext4 write it out at close (its
// guard for files replaced by truncation), which costs several times the write itself and is no part of making
// the page; the client's page writer avoids it too.
inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The messages numbered in shown, made once before any timing: the client reads them from the store.
inline std::vector<std::string> newsletters(const std::vector<int>& shown) {
    std::vector<std::string> out;
    for (int n : shown) out.push_back(newsletter_html(n));
    return out;
}

// The plain page of the messages' HTML, written to file.
inline void write_plain_page(const std::filesystem::path& file, const std::vector<std::string>& messages) {
    auto& manager = vantor::CVTHtmlManager::shared();
    std::string page = manager.template_html(vantor::html_template_kind::table);
    auto block = manager.template_html(vantor::html_template_kind::message);
    for (const auto& html : messages) page += block + html;
    write_file(file, page);
}

// The plain page, each body first parsed, one after another, by the installed HTML5 parser the sanitiser uses, and
// its tree freed: the like-for-like baseline of a first render, which sanitises every body it shows.
inline void write_parsed_plain_page(const std::filesystem::path& file, const std::vector<std::string>& messages) {
    for (const auto& html : messages) {
        GumboOutput* tree = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
        gumbo_destroy_output(&kGumboDefaultOptions, tree);
    }
    write_plain_page(file, messages);
}

}  // namespace bench
