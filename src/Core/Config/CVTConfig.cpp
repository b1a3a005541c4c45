/*
 * Collects at launch what the process knows about itself and prepares its folders on disk.
 * CVTConfig::load records the environment, builds the folder tree, then copies in the device
 * identity and the bundle values; any folder failure leaves as an exception through throw_fs. The
 * display name is kept apart from the configuration under its own mutex, and it names the root
 * folder when the caller passes no name. The configuration's fields have no lock, so load must
 * finish before other threads read them.
 */
#include "CVTConfig.h"

#include <mutex>
#include <system_error>

#include "Core/Errors/CVTError.h"
#include "Core/Singletons/Log.h"
#include "Core/Utilities/StringHelpers.h"
#include "Platform/System/DeviceIdentity.h"
#include "Platform/System/Paths.h"
#include "Platform/Foundation/SharedObjects.h"

#ifndef VANTOR_BUNDLE_ID
#define VANTOR_BUNDLE_ID ""
#endif
#ifndef VANTOR_VERSION
#define VANTOR_VERSION ""
#endif
#ifndef VANTOR_SHORT_VERSION
#define VANTOR_SHORT_VERSION ""
#endif

namespace vantor {

namespace fs = std::filesystem;

namespace {
// The name the application shows, set at launch.
struct DisplayName {
    std::mutex mutex;
    std::string name = "Mail Vantor";
};

// Null and empty text both become no value, so callers have a single case of "missing" to test.
std::optional<std::string> non_empty(const char* text) {
    if (!text || !*text) return std::nullopt;
    return std::string(text);
}

// Keeps the system's error number as the code and adds the path to the message, so the failing
// folder can be told from the error alone.
[[noreturn]] void throw_fs(const std::error_code& ec, const fs::path& path) {
    throw CVTError::platform(error_domain::file, ec.value(), ec.message() + ": " + path.string());
}

// Every folder of the tree is the owner's alone (mode 0700), a folder made by an earlier version included.
fs::path create(const fs::path& path) {
    if (auto made = paths::create_private_folder(path); !made) throw_fs(made.error(), path);
    return path;
}

// Logs travel with support requests: they name the machine by a short digest of its identifier, salted with
// the application's name, that tells one machine's logs from another's without giving the identifier away.
std::string logged_machine_id(const std::optional<std::string>& machine_id) {
    // Without this check, machines that have no identifier would all log the same digest and look
    // like one machine.
    if (!machine_id || machine_id->empty()) return {};
    return sha256_hex("mail-vantor machine " + *machine_id).substr(0, 12);
}

// A folder that does not exist is no error for remove_all, so this also works on a first launch.
void remove_tree(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) throw_fs(ec, path);
}
}  // namespace

std::string app_display_name() {
    auto& display = shared_object<DisplayName>();
    // The name is copied out while the lock is held, so callers never keep a reference that a
    // later set_app_display_name could change.
    std::lock_guard lock(display.mutex);
    return display.name;
}

void set_app_display_name(std::string name) {
    auto& display = shared_object<DisplayName>();
    std::lock_guard lock(display.mutex);
    display.name = std::move(name);
}

BundleInfo BundleInfo::main() {
    return {non_empty(VANTOR_BUNDLE_ID), non_empty(VANTOR_VERSION), non_empty(VANTOR_SHORT_VERSION)};
}

CVTConfig& CVTConfig::shared() {
    return shared_object<CVTConfig>();
}

// Assigns over the same object, so references from shared() stay valid; the identity paths and the
// bundle go back to their defaults too.
void CVTConfig::reset() { *this = CVTConfig(); }

void CVTConfig::load(CVTEnvironment env, const std::optional<std::string>& folder_name) {
    environment = env;
    log_info(app_display_name() + " " + std::string(case_name(env)));
    // Folders come before the identity: if this throws, the environment is already set but the
    // device and application fields are not yet filled.
    create_folder_tree(folder_name);

    device_type = DeviceType::mac;
    auto identity = DeviceIdentity::read(dmi_folder, machine_id_file);
    device_model = identity.model;
    serial_number = identity.machine_id;
    host_name = identity.host_name;
    os_system = identity.os_system;
    os_version = identity.os_version;
    app_version = bundle.version;
    app_short_version = bundle.short_version;
    app_id = bundle.identifier;

    // Missing values are logged as empty text, and the machine identifier goes in only as its
    // digest.
    log_verbose(std::string(text_value(env)) + " - " + app_id.value_or("") + ":" + app_version.value_or("") + " " +
                os_system.value_or("") + ":" + os_version.value_or("") + " " + logged_machine_id(serial_number) + " " +
                device_model.value_or("") + " " + host_name.value_or(""));
}

// Each path is stored only after its folder has been created, so a failure part-way leaves the
// later paths as they were. Calling it again empties the render and Tmp folders.
void CVTConfig::create_folder_tree(const std::optional<std::string>& folder_name) {
    std::string name = folder_name.value_or(app_display_name());
    fs::path root = paths::application_support() / name;
    log_info("path " + root.string());

    app_path = create(root).string();
    app_data_path = create(root / "Database").string();
    app_file_path = create(root / "Files").string();
    pref_path = create(root / "Preferences").string();
    // The store, the preferences and the service settings: files an earlier version left readable by others.
    paths::make_files_private_in(*app_data_path);
    paths::make_files_private_in(*pref_path);
    app_icons_path = create(root / "Icons").string();

    // The whole "Render" folder goes, not just the current version's, so output of other versions
    // does not pile up. With version "1" the new folder is Render/1. The version fields must hold
    // a value here, and the composer and signature folders below follow the same pattern.
    remove_tree(root / "Render");
    fs::path render = create(root / "Render" / *html_render_version);
    app_render_path = render.string();
    app_render_icon_path = create(render / "Icons").string();
    app_render_assets_path = create(render / "Assets").string();

    remove_tree(root / "RenderComposer");
    fs::path composer = create(root / "RenderComposer" / *html_composer_version);
    app_html_composer_path = composer.string();
    app_composer_assets_path = create(composer / "Assets").string();

    remove_tree(root / "RenderSignature");
    fs::path signature = create(root / "RenderSignature" / *html_signature_version);
    app_html_signature_path = signature.string();
    app_signature_assets_path = create(signature / "Assets").string();

    // Cached attachments live in the user's private cache folder (mode 0700), never in the shared /tmp.
    fs::path temp = paths::caches() / paths::app_folder_name;
    if (auto made = paths::create_private_folder(temp); !made) throw_fs(made.error(), temp);
    app_system_temp_path = temp.string();
    // The attachment cache is not emptied here, unlike Tmp below, so its files outlast a restart.
    fs::path attach = temp / "AttachCache";
    if (auto made = paths::create_private_folder(attach); !made) throw_fs(made.error(), attach);
    app_attach_cache_path = attach.string();

    remove_tree(root / "Tmp");
    app_custom_temp_path = create(root / "Tmp").string();
}

// "MacBookPro18,3" gives "MacBookPro". There is no value when the model is missing, empty or made
// of commas alone.
std::optional<std::string> CVTConfig::device_family() const {
    if (!device_model) return std::nullopt;
    const std::string& model = *device_model;
    std::size_t start = 0;
    while (start < model.size()) {
        std::size_t comma = model.find(',', start);
        std::string part = model.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Empty parts are skipped, so ",Mac14" gives "Mac".
        if (!part.empty()) {
            std::string family;
            for (char c : part) {
                if (c < '0' || c > '9') family += c;
            }
            // A part made only of digits gives an empty string, not a missing value.
            return family;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return std::nullopt;
}

}  // namespace vantor
