/*
 * Builds the HTML for the reader from resource files and copies resource folders to where pages
 * are rendered. Text goes through resource_text, which keeps each file in a locked cache after the
 * first read; template_html and inline_style_html then combine the pieces, adding dark style
 * sheets when dark_mode_ is set. The load functions work on the disk alone, and load_render_html
 * also remembers its folder.
 */
#include "CVTHtmlManager.h"

#include <fstream>
#include <sstream>

#include "Core/Errors/CVTError.h"

#include "Core/Singletons/Log.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Platform/System/ProgramFolders.h"


namespace vantor {

namespace fs = std::filesystem;

namespace {
// Copies one resource folder's contents into the assets folder; a missing source copies nothing.
void copy_resources(const std::string& source_name, const fs::path& destination, const std::string& failure_tag) {
    fs::path source = CVTHtmlManager::resources_folder() / source_name;
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return;
    // Files of the same name are overwritten, while others already in the destination stay. A
    // failure is logged, not thrown, and the modes below are still set on whatever is there.
    fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) log_error(failure_tag + ec.message());
    // The copies keep the resources' modes; the data folder stays private.
    for (auto it = fs::recursive_directory_iterator(destination, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Directories need the execute bit to be entered, so they get 0700 and files 0600. A mode
        // that can't be set doesn't end the walk, because a successful increment clears the error
        // before the loop tests it.
        auto mode = it->is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
        fs::permissions(it->path(), mode, fs::perm_options::replace, ec);
    }
}
}  // namespace

CVTHtmlManager& CVTHtmlManager::shared() {
    return shared_object<CVTHtmlManager>();
}

fs::path CVTHtmlManager::resources_folder() { return paths::program_resources(); }

namespace {
// Gives the stem that template_html completes: `table` leads to BodyTemplateTable.html and, in
// dark mode, BodyTemplateTableDark.css.
const char* base_name(html_template_kind kind) {
    switch (kind) {
        case html_template_kind::no_message_selected: return "BodyTemplateNoMessageSelected";
        case html_template_kind::message: return "BodyTemplateMessage";
        case html_template_kind::table: return "BodyTemplateTable";
        case html_template_kind::table_label: return "BodyTemplateTableLabel";
        case html_template_kind::multi_message: return "BodyTemplateMultiMessage";
        case html_template_kind::inbox_vantor: return "BodyTemplateInboxVantor";
        case html_template_kind::message_attachment: return "BodyTemplateMessageAttachment";
        case html_template_kind::message_address: return "BodyTemplateMessageAddress";
        case html_template_kind::message_header_address: return "BodyTemplateMessageHeaderAddress";
        case html_template_kind::message_image_attachment: return "BodyTemplateMessageImageAttachment";
        case html_template_kind::table_expand: return "BodyTemplateTableExpand";
        case html_template_kind::print_table: return "BodyTemplatePrintTable";
        case html_template_kind::print_message: return "BodyTemplatePrintMessage";
    }
    return "";
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. Turning "a" into "aa" in "ba" gives "baa" and resumes at 3, the end. `from` must
// not be empty, as an empty string matches at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}
}  // namespace

std::string CVTHtmlManager::resource_text(const std::string& name) {
    {
        // The lock covers the lookup only, so a slow read doesn't hold up other threads. Two
        // threads may both read the same file; the later one just stores its text over the
        // other's.
        std::lock_guard lock(cache_lock_);
        if (auto found = render_file_cache_.find(name); found != render_file_cache_.end()) return found->second;
    }
    // Names are the manager's own; a name with a path part is no resource.
    if (name.find('/') != std::string::npos) throw CVTError(render_error::missing_html_template);
    std::ifstream in(resources_folder() / "reader" / name, std::ios::binary);
    if (!in) throw CVTError(render_error::missing_html_template);
    std::stringstream text;
    text << in.rdbuf();
    std::lock_guard lock(cache_lock_);
    // The returned copy is made before the lock is released, so callers can change their text
    // without touching the cache. Failed reads throw earlier and are not cached.
    return render_file_cache_[name] = text.str();
}

std::string CVTHtmlManager::template_html(html_template_kind kind) {
    std::string base = base_name(kind);
    std::string text = resource_text(base + ".html");
    // The head every page shares (its policy, style sheet and script) is one resource of its own.
    static constexpr std::string_view head_placeholder = "#PAGE_HEAD#";
    // The head goes in before the dark placeholder is looked for, so one inside the head is filled
    // as well.
    if (text.find(head_placeholder) != std::string::npos) replace_all(text, head_placeholder, resource_text("PageHead.html"));
    static constexpr std::string_view dark_placeholder = "#CSSDARKMODE#";
    if (text.find(dark_placeholder) == std::string::npos) return text;
    // In light mode the placeholder is replaced by nothing, and the dark style sheet isn't read,
    // so its absence would throw in dark mode only.
    std::string dark = dark_mode_ ? resource_text(base + "Dark.css") : std::string();
    replace_all(text, dark_placeholder, dark);
    return text;
}

// The dark styles come second so that they win over light rules of equal specificity. In light
// mode the second element stays empty.
std::string CVTHtmlManager::inline_style_html() {
    std::string light = resource_text("BodyInlineMessage.css");
    std::string dark = dark_mode_ ? resource_text("BodyInlineMessageDark.css") : std::string();
    return "<style>" + light + "</style><style>" + dark + "</style>";
}

// Only the file name decides the target: a file already there under that name is returned as it
// is, without another copy. A failed copy throws with the target's path in the message.
std::string CVTHtmlManager::copy_to_render_assets(const std::string& folder, const std::string& source) {
    fs::path target = fs::path(folder) / fs::path(source).filename();
    std::error_code ec;
    if (fs::exists(target, ec)) return target.string();
    fs::copy_file(source, target, ec);
    if (ec) throw CVTError::platform(error_domain::file, ec.value(), ec.message() + ": " + target.string());
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    return target.string();
}

void CVTHtmlManager::load_render_html(const std::optional<std::string>& assets_path) {
    if (!assets_path) {
        log_warn("load_render_html no assests_path");
        return;
    }
    // Set before copying, so the folder is remembered even when the copy fails or there is nothing
    // to copy. A call without a path keeps the earlier one.
    render_assets_path_ = assets_path;
    copy_resources("reader", *assets_path, "mac_copy_resources ");
}

void CVTHtmlManager::load_composer_html(const std::optional<std::string>& assets_path) {
    if (!assets_path) {
        log_warn("load_composer_html no assests_path");
        return;
    }
    // Leaves render_assets_path_ alone, since that belongs to the reader's folder.
    copy_resources("composer", *assets_path, "copy_composer_resources ");
}

void CVTHtmlManager::load_signature_html(const std::optional<std::string>& assets_path) {
    if (!assets_path) {
        log_warn("load_signature_html no assests_path");
        return;
    }
    copy_resources("signature", *assets_path, "copy_mac_composer_resources ");
}

}  // namespace vantor
