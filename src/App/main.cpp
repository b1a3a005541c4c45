#include <sys/stat.h>

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "App/AppDelegate.h"
#include "App/LaunchOptions.h"
#include "App/ProcessMemory.h"
#include "App/SoftwareRendering.h"
#include "Core/Singletons/CVTLogger.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Platform/System/ProgramFolders.h"

namespace {

// The command line read as the application reads it, by one that needs no display: --help and --version are
// answered (status 0); anything else hears that the display cannot be opened (status 1).
int answer_without_display(int argc, char** argv) {
    auto answering = Gio::Application::create(vantor::AppDelegate::application_id, Gio::Application::Flags::HANDLES_COMMAND_LINE);
    vantor::add_launch_options(*answering);
    answering->signal_handle_local_options().connect(
        [](const Glib::RefPtr<Glib::VariantDict>& options) {
            if (int answered = vantor::answer_version(options); answered >= 0) return answered;
            const char* x = std::getenv("DISPLAY");
            const char* wayland = std::getenv("WAYLAND_DISPLAY");
            std::string name = wayland && *wayland ? wayland : x && *x ? x : "";
            std::fprintf(stderr, "%s\n", vantor::format_text("Mail Vantor cannot open the display \u201c%s\u201d.", name).c_str());
            return 1;
        },
        false);
    return answering->run(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    // Everything the client writes (its folders, the store, logs, caches, and what GLib, SQLite, spdlog and
    // the web processes write for it) holds the user's mail: the owner's alone, whatever mode a library asks.
    umask(077);
    vantor::share_malloc_arenas();
    vantor::bind_text_domain(vantor::paths::program_locale());
    vantor::prefer_cpu_drawing_without_gpu();
    // Without a display there is nowhere to show anything: help and the version are still answered, anything
    // else is told so and ends. GTK, once asked, counts itself started even when no display opened, and
    // everything after would run against none.
    if (!gtk_init_check()) return answer_without_display(argc, argv);
    vantor::prefer_cpu_drawing_on_software_gl();
    int status = 0;
    {
        vantor::AppDelegate delegate;
        status = delegate.run(argc, argv);
    }
    // Queued store transactions finish and the file is closed; the last lines reach the log.
    if (auto store = vantor::os::ObjectStore::default_store()) store->close();
    vantor::CVTLogger::shared().flush();
    // Operations may still be unwinding on pool threads: leaving without running static destructors keeps
    // them from meeting objects already destroyed. Everything that must last is written by now.
    std::_Exit(status);
}
