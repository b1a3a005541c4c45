#include "PreparedComposerWebView.h"

#include "Composer/Editor/CVTComposerEditorWebViewController.h"
#include "Content/Attachments/ExclusiveCopy.h"
#include "Core/Singletons/Log.h"
#include "Drafts/Folder/ComposerPage.h"

namespace fs = std::filesystem;

namespace vantor {

namespace {
constexpr const char* prepared_page = "composer_prepared.html";

// What a view's pages depend on besides their folder: a view made with other values never serves these.
std::string identity_of(const ComposerPageSettings& settings) {
    std::string id;
    for (const auto& part : {settings.rules_folder.string(), settings.assets_folder.string(),
                             settings.drops_folder.string(), settings.page_script}) {
        id += std::to_string(part.size()) + ":" + part;
    }
    return id;
}
}  // namespace

fs::path PreparedComposerWebView::prepared_folder(const ComposerPageSettings& settings) {
    return settings.rules_folder.parent_path() / "ComposerPrepared";
}

bool PreparedComposerWebView::prepare(const ComposerPageSettings& settings) {
    if (view_) return true;
    if (!settings.rules_folder.is_absolute() || !settings.assets_folder.is_absolute()) return false;
    auto folder = prepared_folder(settings);
    std::error_code error;
    fs::create_directories(folder, error);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error) {
        log_error("prepared composer folder " + error.message());
        return false;
    }
    // A page made again at each start: no flush to the disk, which would hold the main thread.
    try {
        write_file_atomically(folder / prepared_page, ComposerPage::page_with_content("", composer_appearance::light),
                              /*synced=*/false);
    } catch (const std::exception& e) {
        log_error(std::string("prepared composer page ") + e.what());
        return false;
    }
    view_ = std::make_shared<CVTComposerWKWebView>(composer_page_view_settings(settings, folder), settings.assets_folder,
                                                   settings.drops_folder);
    ready_ = std::make_shared<bool>(false);
    std::weak_ptr<bool> ready = ready_;
    view_->page().on_load([ready](std::optional<std::string> failure) {
        if (failure) return log_error("prepared composer page load " + *failure);
        if (auto flag = ready.lock()) *flag = true;
    });
    view_->page().load(prepared_page);
    made_for_ = identity_of(settings);
    return true;
}

std::shared_ptr<CVTComposerWKWebView> PreparedComposerWebView::take(const ComposerPageSettings& settings,
                                                                    const fs::path& folder) {
    if (!view_ || made_for_ != identity_of(settings)) return nullptr;
    auto view = std::move(view_);
    view_.reset();
    view->page().on_load(nullptr);
    // From here on the page reads the composer's folder only; its own load follows at once.
    view->page().set_folder(folder);
    if (on_taken) on_taken();
    return view;
}

}  // namespace vantor
