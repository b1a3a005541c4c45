#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "CVTEnvironment.h"

namespace vantor {

// The application's display name: the error domain, the alert title and the default root folder name.
std::string app_display_name();
void set_app_display_name(std::string name);

// The name of the application's icon in the icon theme (the windows, the post-sign-in sheet, the .desktop file).
inline constexpr const char* application_icon_name = "org.vantor.MailVantor";

// The values a packaged build carries about itself (the bundle's information).
struct BundleInfo {
    std::optional<std::string> identifier;
    std::optional<std::string> version;
    std::optional<std::string> short_version;
    static BundleInfo main();  // from the build settings
};

// What the process learned about itself at start: environment, device and application identity and
// every folder it uses. Loaded once at launch, read from anywhere afterwards.
class CVTConfig {
public:
    static CVTConfig& shared();

    bool notification_user_permission_enabled = false;
    std::optional<CVTEnvironment> environment;
    std::optional<DeviceType> device_type;
    std::optional<std::string> apn_token;
    std::optional<std::string> serial_number;
    std::optional<std::string> app_version;
    std::optional<std::string> app_short_version;
    std::optional<std::string> app_id;
    std::optional<std::string> host_name;
    std::optional<std::string> os_version;
    std::optional<std::string> os_system;
    std::optional<std::string> device_model;
    std::optional<std::string> app_path;
    std::optional<std::string> pref_path;
    std::optional<std::string> app_data_path;
    std::optional<std::string> app_file_path;
    std::optional<std::string> app_icons_path;
    std::optional<std::string> app_attach_cache_path;
    std::optional<std::string> app_system_temp_path;
    std::optional<std::string> app_custom_temp_path;
    std::optional<std::string> app_html_composer_path;
    std::optional<std::string> html_composer_version = "1";
    std::optional<std::string> app_composer_assets_path;
    std::optional<std::string> app_html_signature_path;
    std::optional<std::string> html_signature_version = "1";
    std::optional<std::string> app_signature_assets_path;
    std::optional<std::string> app_render_path;
    std::optional<std::string> html_render_version = "1";
    std::optional<std::string> app_render_icon_path;
    std::optional<std::string> app_render_assets_path;

    // Fills the instance and creates the folder tree; throws the file-system error (CVTError, domain
    // FileSystem) of the first folder that cannot be created or emptied.
    void load(CVTEnvironment environment, const std::optional<std::string>& folder_name);
    void create_folder_tree(const std::optional<std::string>& folder_name);

    // The machine model without its version: the part before the first "," with digits removed.
    std::optional<std::string> device_family() const;

    // Back to the initial values (tests).
    void reset();

    // Where the device identity is read from (tests point them at fixtures).
    std::string dmi_folder = "/sys/class/dmi/id";
    std::string machine_id_file = "/etc/machine-id";
    // Where the bundle information comes from (tests replace it).
    BundleInfo bundle = BundleInfo::main();
};

// The name of the application-support folder the launch passes.
inline constexpr const char* app_support_folder_name = "VantorOSX7";

}  // namespace vantor
