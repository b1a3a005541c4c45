/*
 * Turns an exception from opening a composer into a translated headline and reason, and shows them
 * in an alert. The exception's dynamic type decides the wording: file system errors name the
 * folder and the system's reason, known application errors get a sentence of their own, and others
 * fall back to their own text.
 */
#include "ComposerOpenFailure.h"

#include <gtkmm.h>

#include <filesystem>

#include "Core/Errors/CVTError.h"
#include "Platform/AppKit/Alert.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

std::string headline() { return _("The draft cannot be opened in a composer window."); }

// Errors without a sentence here use their own localized description.
std::string case_words(const CVTError& error) {
    if (error.is(draft_error::missing_sender_account)) return _("The draft has no sender account.");
    if (error.is(draft_error::missing_draft)) return _("The draft is no longer stored.");
    if (error.is(render_error::missing_render_path)) return _("There is no folder for the composer's pages.");
    if (error.is(render_error::missing_html_template)) return _("The composer's page template is missing.");
    return error.localized_description();
}

}  // namespace

ComposerOpenFailure composer_open_failure(const std::exception& error) {
    // The pointer form of dynamic_cast gives null for another type instead of throwing, so the
    // cases can be tried in turn.
    if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        // A file system error may carry no path; the sentence then leaves the folder out rather
        // than quoting an empty name.
        if (file->path1().empty())
            return {headline(), format_text("The composer could not prepare its working folder: %s.", file->code().message())};
        return {headline(), format_text("The composer could not prepare the folder “%s”: %s.",
                                        {file->path1().string(), file->code().message()})};
    }
    if (const auto* known = dynamic_cast<const CVTError*>(&error)) return {headline(), case_words(*known)};
    return {headline(), error.what()};
}

void show_composer_open_failure(const std::exception& error) {
    auto words = composer_open_failure(error);
    // On the window the user acted in (the composer's own never shows), else application-modal.
    Gtk::Window* parent = nullptr;
    if (auto application = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default()))
        parent = application->get_active_window();
    // A hidden window cannot carry the alert, so it is shown without a parent.
    if (parent && !parent->get_visible()) parent = nullptr;
    show_alert(words.message, words.informative, {_("OK")}, parent, [](int) {});
}

}  // namespace vantor
