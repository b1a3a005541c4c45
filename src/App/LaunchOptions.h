#pragma once
#include <giomm.h>

namespace vantor {

// The command line's options, the same for the application that runs and for the one that only answers them
// where no display opens.
void add_launch_options(Gio::Application& application);

// --version, answered on standard output before anything else starts: 0 once answered, -1 when not asked.
int answer_version(const Glib::RefPtr<Glib::VariantDict>& options);

}  // namespace vantor
