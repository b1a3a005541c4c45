#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace vantor {

// The web resources of the reader, composer and signature pages: copied at launch into the page folders the
// configuration created, so pages load them next to their HTML.
class CVTHtmlManager {
public:
    static CVTHtmlManager& shared();

    void load_render_html(const std::optional<std::string>& assets_path);
    void load_composer_html(const std::optional<std::string>& assets_path);
    void load_signature_html(const std::optional<std::string>& assets_path);

    std::optional<std::string> render_assets_path() const { return render_assets_path_; }

    // Where the application's resources are (the source tree's Resources folder in a development build).
    static std::filesystem::path resources_folder();

private:
    std::optional<std::string> render_assets_path_;
};

}  // namespace vantor
