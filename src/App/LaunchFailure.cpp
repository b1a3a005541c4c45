/*
 * Turns a fault met at launch into the two texts of an alert, then logs and shows them. The
 * factories put the headline in one text and the reason with the advice in the other. The settings
 * check hands back the first failure or nothing. Showing a failure is asynchronous: the caller
 * carries on from its callback, not from the return.
 */
#include "LaunchFailure.h"

#include <memory>

#include "Accounts/Google/GoogleSettingsFile.h"
#include "Accounts/LocalInfo/LocalInfoSettings.h"
#include "Content/Idle/ImapSettings.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/CVTLogger.h"
#include "Core/Singletons/Log.h"
#include "Platform/ObjectStore/StoreError.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {
std::string quit_advice() { return format_text("Nothing was changed. %s quits when you close this message.", app_display_name()); }
}  // namespace

LaunchFailure LaunchFailure::folders(const CVTError& error) {
    return {format_text("%s cannot create or write its data folders.", app_display_name()),
            localized(error.localized_description()) + "\n\n" +
                format_text("Make the folder writable for you, then open %s again.", app_display_name()) + " " + quit_advice()};
}

// The second text reads as the file's path, the reason below it, a blank line, then the advice.
LaunchFailure LaunchFailure::services_settings(const std::filesystem::path& file, const CVTError& error) {
    return {_("The services settings file cannot be used."),
            file.string() + "\n" + localized(error.localized_description()) + "\n\n" +
                format_text("Correct or remove the file, then open %s again.", app_display_name()) + " " + quit_advice()};
}

LaunchFailure LaunchFailure::store(const std::filesystem::path& file, const CVTError& error) {
    // A code means something only within its domain, so the domain is compared first.
    if (error.is_domain(error_domain::store) && error.code() == os::StoreError::newer_store) {
        return {format_text("The mail store was written by a newer version of %s.", app_display_name()),
                file.string() + "\n" + localized(error.localized_description()) + "\n\n" + _("Open it with that version.") +
                    " " + quit_advice()};
    }
    return {_("The mail store cannot be opened."),
            file.string() + "\n" + localized(error.localized_description()) + "\n\n" + quit_advice()};
}

// Each reader takes its own group from the same file, so a file that the first accepts can still
// fail at the second or third. The readers after a failure are not tried.
std::optional<LaunchFailure> services_settings_failure(const std::filesystem::path& file) {
    if (auto google = load_google_settings(file); !google) return LaunchFailure::services_settings(file, google.error());
    if (auto imap = ImapSettings::load(file); !imap) return LaunchFailure::services_settings(file, imap.error());
    if (auto local = LocalInfoSettings::load(file); !local) return LaunchFailure::services_settings(file, local.error());
    return std::nullopt;
}

void show_launch_failure(const Glib::RefPtr<Gtk::Application>& app, const LaunchFailure& failure, Gtk::Window* parent,
                         std::function<void()> done) {
    log_error("launch_failure " + failure.message + " " + failure.informative);
    // Flushed before the alert appears, so the log does not wait for the user's answer.
    CVTLogger::shared().flush();
    auto dialog = std::make_shared<Gtk::MessageDialog>(failure.message, false, Gtk::MessageType::ERROR,
                                                       Gtk::ButtonsType::OK, true);
    dialog->set_secondary_text(failure.informative);
    // A hidden parent is left out, and the alert then stands as a window of its own.
    if (parent && parent->get_visible()) dialog->set_transient_for(*parent);
    app->add_window(*dialog);
    // The response handler owns the alert until it is answered, then lets it go outside its own signal.
    dialog->signal_response().connect([owner = dialog, done = std::move(done)](int) mutable {
        // The first answer moves the alert out of this handler, so a second response finds nothing
        // and the callback cannot run twice.
        if (!owner) return;
        owner->hide();
        Glib::signal_idle().connect_once([alert = std::move(owner), done] {
            if (done) done();
        });
    });
    dialog->present();
}

}  // namespace vantor
