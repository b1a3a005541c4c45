#include "ComposerPage.h"

#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "Content/Html/HtmlEscape.h"
#include "Content/Html/HtmlSanitizer.h"
#include "Core/Errors/CVTError.h"
#include "Core/Singletons/Log.h"
#include "Core/Utilities/StringHelpers.h"
#include "Drafts/Folder/ComposerFiles.h"
#include "Platform/System/ProgramFolders.h"
#include "Store/Model/CVTAttachment.h"

namespace vantor {

std::filesystem::path ComposerPage::resources_folder() { return paths::program_resources() / "composer"; }

std::string ComposerPage::resource_text(std::string_view name) {
    static std::mutex lock;
    static std::map<std::string, std::string, std::less<>> cache;
    std::lock_guard guard(lock);
    if (auto found = cache.find(name); found != cache.end()) return found->second;
    if (name.find('/') != std::string_view::npos) throw CVTError(render_error::missing_html_template);
    std::ifstream in(resources_folder() / std::string(name), std::ios::binary);
    if (!in) {
        log_error("composer resource missing " + std::string(name));
        throw CVTError(render_error::missing_html_template);
    }
    std::stringstream text;
    text << in.rdbuf();
    return cache[std::string(name)] = text.str();
}

std::string ComposerPage::composer_template(composer_appearance appearance) {
    std::string text = resource_text("ComposerMac.html");
    replace_all(text, dark_marker,
                appearance == composer_appearance::dark ? resource_text("ComposerMacDark.css") : std::string());
    return text;
}

namespace {
// The HTML as the editor may hold it; none when the sanitiser refuses it (bounded by the options' sizes).
std::optional<std::string> editor_html(std::string_view html, SanitizeOptions options = {}) {
    options.yield_inline_styles = true;
    auto clean = sanitize_mail_html(html, options);
    if (!clean) {
        log_warn("composer html refused: " + clean.error().message);
        return std::nullopt;
    }
    // Kept style sheets would style the whole editor page, not only the quoted message: they go.
    std::string out = std::move(*clean);
    for (auto start = out.find("<style>"); start != std::string::npos; start = out.find("<style>", start)) {
        auto end = out.find("</style>", start);
        out.erase(start, end == std::string::npos ? std::string::npos : end + 8 - start);
    }
    return out;
}
}  // namespace

std::string ComposerPage::safe_body(std::string_view html) {
    if (auto clean = editor_html(html)) return std::move(*clean);
    return "<div>" + escape_html_text(html) + "</div>";
}

namespace {
constexpr std::size_t tab_width = 8;

// A line of pasted text as markup that shows its runs of spaces: a tab becomes the spaces to the next tab stop,
// and a run of spaces alternates no-break and plain ones, as a browser types them, so it keeps its width and long
// lines still wrap at the plain ones. A run at either end of the line starts or ends with a no-break space.
std::string spaced_line_html(std::string_view line) {
    std::string out;
    std::size_t column = 0, run = 0;
    bool line_start = true;
    auto flush = [&](bool line_end) {
        for (std::size_t i = 0; i < run; ++i) {
            bool plain = run == 1 && !line_start && !line_end ? true : i % 2 == 1 && !(line_end && i + 1 == run);
            out += plain ? " " : "&nbsp;";
        }
        run = 0;
    };
    std::size_t start = 0;
    auto text_up_to = [&](std::size_t end) {
        if (end > start) {
            flush(false);
            out += escape_html_text(line.substr(start, end - start));
            line_start = false;
        }
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c != ' ' && c != '\t') {
            // Columns count characters, not the bytes that follow a UTF-8 lead.
            if ((c & 0xC0) != 0x80) ++column;
            continue;
        }
        text_up_to(i);
        start = i + 1;
        std::size_t width = c == ' ' ? 1 : tab_width - column % tab_width;
        run += width;
        column += width;
    }
    text_up_to(line.size());
    flush(true);
    return out;
}
}  // namespace

std::string ComposerPage::pasted_html(std::string_view html, std::string_view text) {
    if (!html.empty()) {
        if (auto clean = editor_html(html)) return std::move(*clean);
    }
    std::string out;
    for (std::size_t at = 0; at <= text.size();) {
        auto end = text.find('\n', at);
        auto line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (at > 0) out += "<br>";
        out += spaced_line_html(line);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return out;
}

std::optional<std::string> ComposerPage::pasted_markup(std::string_view html) {
    if (html.size() > pasted_markup_limit) return std::nullopt;
    // Cleaning drops far more than it adds; an output past twice the input is no paste worth keeping.
    return editor_html(html, {.max_input = pasted_markup_limit, .max_output = 2 * pasted_markup_limit});
}

namespace {
// A file name as a relative URL: anything beyond unreserved characters is percent-encoded, so a name from
// mail can never close the attribute it lands in.
std::string url_encoded(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
}  // namespace

std::string ComposerPage::replace_internal_attachments(std::string html,
                                                       const std::vector<std::shared_ptr<CVTAttachment>>& attachments) {
    for (const auto& a : attachments) {
        std::string file = url_encoded(composer_file_name(a->name().value_or("")));
        if (auto cid = a->contentId(); cid && !cid->empty()) replace_all(html, "cid:" + *cid, file);
        if (auto name = a->name(); name && !name->empty()) replace_all(html, "cid:" + *name, file);
    }
    return html;
}

std::string ComposerPage::page_with_content(const std::string& body, composer_appearance appearance) {
    std::string page = composer_template(appearance);
    replace_all(page, content_marker, body);
    return page;
}

}  // namespace vantor
