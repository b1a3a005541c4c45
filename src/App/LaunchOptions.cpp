/*
 * Declares the command line's long options and answers the version one, looked up by the same
 * name.
 */
#include "LaunchOptions.h"

#include <cstdio>
#include <string>

#include "Core/Config/CVTConfig.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

// The descriptions are translated as this runs, so the text domain has to be bound before. The
// null character means that an option has no one-letter form.
void add_launch_options(Gio::Application& application) {
    application.add_main_option_entry(Gio::Application::OptionType::BOOL, "get-new-mail", '\0', _("Get New Mail"));
    application.add_main_option_entry(Gio::Application::OptionType::BOOL, "compose", '\0', _("Compose New Message"));
    application.add_main_option_entry(Gio::Application::OptionType::BOOL, "show-main-window", '\0', _("Show Main Window"));
    application.add_main_option_entry(Gio::Application::OptionType::BOOL, "version", '\0', _("Show the version"));
}

int answer_version(const Glib::RefPtr<Glib::VariantDict>& options) {
    // GApplication takes a negative result as leave to go on, and zero or more as the exit status.
    if (!options->contains("version")) return -1;
    auto text = app_display_name() + " " + BundleInfo::main().version.value_or("") + "\n";
    std::fputs(text.c_str(), stdout);
    // The process may end without flushing its streams.
    std::fflush(stdout);
    return 0;
}

}  // namespace vantor
