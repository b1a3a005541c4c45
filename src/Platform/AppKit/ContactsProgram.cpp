/*
 * Looks up the contacts program, starts it with the mail as a separate argument and reports
 * whether the start worked.
 */
#include "ContactsProgram.h"

#include <gio/gio.h>
#include <glib.h>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ProgramEnvironment.h"

namespace vantor {

bool show_in_contacts_program(const std::string& mail) {
    g_autofree char* program = g_find_program_in_path("gnome-contacts");
    if (!program || mail.empty()) return false;
    const char* argv[] = {program, "--email", mail.c_str(), nullptr};
    g_autoptr(GError) error = nullptr;
    // The subprocess reaps itself once it ends; nothing waits for it here.
    g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    // Must come before the spawn, since the launcher hands its environment over at that moment.
    give_program_environment(launcher);
    g_autoptr(GSubprocess) process = g_subprocess_launcher_spawnv(launcher, argv, &error);
    if (!process) {
        log_warn(std::string("contacts program did not start: ") + (error ? error->message : "unknown"));
        return false;
    }
    // Means only that the process started, not that it found the person.
    return true;
}

}  // namespace vantor
