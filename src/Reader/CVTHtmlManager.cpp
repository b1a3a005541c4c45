#include "CVTHtmlManager.h"

#include "Core/Singletons/Log.h"
#include "Platform/Foundation/SharedObjects.h"

#ifndef VANTOR_RESOURCES_DIR
#define VANTOR_RESOURCES_DIR ""
#endif

namespace vantor {

namespace fs = std::filesystem;

namespace {
// Copies one resource folder's contents into the assets folder; a missing source copies nothing.
void copy_resources(const std::string& source_name, const fs::path& destination, const std::string& failure_tag) {
    fs::path source = CVTHtmlManager::resources_folder() / source_name;
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return;
    fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) log_error(failure_tag + ec.message());
    // The copies keep the resources' modes; the data folder stays private.
    for (auto it = fs::recursive_directory_iterator(destination, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        auto mode = it->is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
        fs::permissions(it->path(), mode, fs::perm_options::replace, ec);
    }
}
}  // namespace

CVTHtmlManager& CVTHtmlManager::shared() {
    return shared_object<CVTHtmlManager>();
}

fs::path CVTHtmlManager::resources_folder() { return VANTOR_RESOURCES_DIR; }

void CVTHtmlManager::load_render_html(const std::optional<std::string>& assets_path) {
    if (!assets_path) {
        log_warn("load_render_html no assests_path");
        return;
    }
    render_assets_path_ = assets_path;
    copy_resources("reader", *assets_path, "mac_copy_resources ");
}

void CVTHtmlManager::load_composer_html(const std::optional<std::string>& assets_path) {
    if (!assets_path) {
        log_warn("load_composer_html no assests_path");
        return;
    }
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
