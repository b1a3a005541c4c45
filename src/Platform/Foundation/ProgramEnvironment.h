#pragma once
#include <gio/gio.h>

#include <string>

namespace vantor {

// The client may set a variable in its own environment for the helper processes WebKit starts for it, which
// inherit it; the programs it opens for the user (a browser, the file manager, the contacts program) get the
// variable as it was. Set before the first web view is made, on the main thread.
void set_for_web_processes(const std::string& name, const std::string& value);

// A launch context for a program the client opens, or the variables as they were given to one the desktop made.
GAppLaunchContext* program_launch_context();  // a new reference
void give_program_environment(GAppLaunchContext* context);
void give_program_environment(GSubprocessLauncher* launcher);

}  // namespace vantor
