#include <sys/stat.h>

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "App/AppDelegate.h"
#include "App/SoftwareRendering.h"
#include "Core/Singletons/CVTLogger.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Platform/System/ProgramFolders.h"

int main(int argc, char** argv) {
    // Everything the client writes (its folders, the store, logs, caches, and what GLib, SQLite, spdlog and
    // the web processes write for it) holds the user's mail: the owner's alone, whatever mode a library asks.
    umask(077);
    vantor::bind_text_domain(vantor::paths::program_locale());
    // Without a display there is nowhere to show anything: say so and end. GTK, once asked, counts itself
    // started even when no display opened, and everything after would run against none.
    if (!gtk_init_check()) {
        const char* x = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        std::string name = wayland && *wayland ? wayland : x && *x ? x : "";
        std::fprintf(stderr, "%s\n", vantor::format_text("Mail Vantor cannot open the display \u201c%s\u201d.", name).c_str());
        return 1;
    }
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
