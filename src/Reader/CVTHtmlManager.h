#pragma once
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vantor {

// The templates of the reader's pages and blocks, each "<base>.html" with an optional "<base>Dark.css".
enum class html_template_kind {
    no_message_selected = 0,
    message = 1,
    table = 2,
    table_label = 3,
    multi_message = 4,
    inbox_vantor = 5,
    message_attachment = 6,
    message_address = 7,
    message_header_address = 8,
    message_image_attachment = 9,
    table_expand = 10,
    print_message = 12,
    print_table = 13,
};

// The web resources of the reader, composer and signature pages: copied at launch into the page folders the
// configuration created, so pages load them next to their HTML.
class CVTHtmlManager {
public:
    static CVTHtmlManager& shared();

    void load_render_html(const std::optional<std::string>& assets_path);
    void load_composer_html(const std::optional<std::string>& assets_path);
    void load_signature_html(const std::optional<std::string>& assets_path);

    std::optional<std::string> render_assets_path() const { return render_assets_path_; }

    // The template's text with the shared page head in place of "#PAGE_HEAD#", its "#CSSDARKMODE#" replaced by its dark style sheet in dark mode and removed in
    // light mode. Throws render_error missing_html_template.
    std::string template_html(html_template_kind kind);
    // The style elements every message block carries before its content (the second one empty in light mode).
    std::string inline_style_html();
    // The whole text of one reader resource, read once and kept.
    std::string resource_text(const std::string& name);
    // Copies an outside file into the folder under its own name unless one is there; the copy's path.
    static std::string copy_to_render_assets(const std::string& folder, const std::string& source);

    void set_dark_mode(bool dark) { dark_mode_ = dark; }
    bool dark_mode() const { return dark_mode_; }

    // Where the application's resources are (the source tree's Resources folder in a development build).
    static std::filesystem::path resources_folder();

private:
    std::optional<std::string> render_assets_path_;
    std::atomic<bool> dark_mode_ = false;
    std::mutex cache_lock_;
    std::map<std::string, std::string> render_file_cache_;
};

}  // namespace vantor
