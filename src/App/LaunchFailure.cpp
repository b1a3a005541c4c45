#include "LaunchFailure.h"

#include <memory>

#include "Accounts/Google/GoogleSettingsFile.h"
#include "Accounts/LocalInfo/LocalInfoSettings.h"
#include "Content/Idle/ImapSettings.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/CVTLogger.h"
#include "Core/Singletons/Log.h"
#include "Platform/ObjectStore/StoreError.h"

namespace vantor {

namespace {
std::string quit_advice() { return "Nothing was changed. " + app_display_name() + " quits when you close this message."; }
}  // namespace

LaunchFailure LaunchFailure::folders(const CVTError& error) {
    return {app_display_name() + " cannot create or write its data folders.",
            error.localized_description() + "\n\nMake the folder writable for you, then open " + app_display_name() +
                " again. " + quit_advice()};
}

LaunchFailure LaunchFailure::services_settings(const std::filesystem::path& file, const CVTError& error) {
    return {"The services settings file cannot be used.",
            file.string() + "\n" + error.localized_description() + "\n\nCorrect or remove the file, then open " +
                app_display_name() + " again. " + quit_advice()};
}

LaunchFailure LaunchFailure::store(const std::filesystem::path& file, const CVTError& error) {
    if (error.is_domain(error_domain::store) && error.code() == os::StoreError::newer_store) {
        return {"The mail store was written by a newer version of " + app_display_name() + ".",
                file.string() + "\n" + error.localized_description() + "\n\nOpen it with that version. " + quit_advice()};
    }
    return {"The mail store cannot be opened.",
            file.string() + "\n" + error.localized_description() + "\n\n" + quit_advice()};
}

std::optional<LaunchFailure> services_settings_failure(const std::filesystem::path& file) {
    if (auto google = load_google_settings(file); !google) return LaunchFailure::services_settings(file, google.error());
    if (auto imap = ImapSettings::load(file); !imap) return LaunchFailure::services_settings(file, imap.error());
    if (auto local = LocalInfoSettings::load(file); !local) return LaunchFailure::services_settings(file, local.error());
    return std::nullopt;
}

void show_launch_failure(const Glib::RefPtr<Gtk::Application>& app, const LaunchFailure& failure, Gtk::Window* parent,
                         std::function<void()> done) {
    log_error("launch_failure " + failure.message + " " + failure.informative);
    CVTLogger::shared().flush();
    auto dialog = std::make_shared<Gtk::MessageDialog>(failure.message, false, Gtk::MessageType::ERROR,
                                                       Gtk::ButtonsType::OK, true);
    dialog->set_secondary_text(failure.informative);
    if (parent && parent->get_visible()) dialog->set_transient_for(*parent);
    app->add_window(*dialog);
    // The response handler owns the alert until it is answered, then lets it go outside its own signal.
    dialog->signal_response().connect([owner = dialog, done = std::move(done)](int) mutable {
        if (!owner) return;
        owner->hide();
        Glib::signal_idle().connect_once([alert = std::move(owner), done] {
            if (done) done();
        });
    });
    dialog->present();
}

}  // namespace vantor
