#pragma once
// The start of the benchmarks of web views: a display (or this program again under xvfb-run), an application
// for the toolkit, this thread as the main queue, then the rounds (first argument, 10 by default).
#include <gtkmm.h>

#include <algorithm>
#include <cstdlib>

#include "BenchSupport.h"
#include "Platform/Foundation/MainQueue.h"

namespace bench {

inline int web_bench_main(int argc, char** argv, const char* application_id, void (*run)(int rounds),
                          int default_rounds = 10) {
    setenv("GTK_A11Y", "none", 0);
    if (!gtk_init_check()) return rerun_under_xvfb(argc, argv);
    auto app = Gtk::Application::create(application_id, Gio::Application::Flags::NON_UNIQUE);
    vantor::main_queue::adopt_current_thread();
    run(argc > 1 ? std::max(1, std::atoi(argv[1])) : default_rounds);
    return 0;
}

}  // namespace bench
