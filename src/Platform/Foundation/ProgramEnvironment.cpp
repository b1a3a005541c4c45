/*
 * Changes variables in this process's own environment while remembering what they held before, and
 * gives launched programs the remembered values instead. The setter fills one map that both launch
 * helpers read, so a launcher prepared before a later set misses that variable.
 */
#include "ProgramEnvironment.h"

#include <cstdlib>
#include <map>
#include <optional>

namespace vantor {

namespace {

// Each variable set for the web processes, with its value before (none: it was not set).
std::map<std::string, std::optional<std::string>>& values_before() {
    static std::map<std::string, std::optional<std::string>> values;
    return values;
}

}  // namespace

void set_for_web_processes(const std::string& name, const std::string& value) {
    // Only the first call for a name records: over an original 0, setting 1 and then 2 still keeps
    // 0.
    if (!values_before().contains(name)) {
        const char* before = std::getenv(name.c_str());
        // Copied into a string because the setenv below may invalidate the pointer from getenv.
        values_before()[name] = before ? std::optional<std::string>(before) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
}

// The caller owns the returned context and must unref it.
GAppLaunchContext* program_launch_context() {
    auto* context = g_app_launch_context_new();
    give_program_environment(context);
    return context;
}

void give_program_environment(GAppLaunchContext* context) {
    if (!context) return;
    for (const auto& [name, before] : values_before()) {
        if (before) {
            g_app_launch_context_setenv(context, name.c_str(), before->c_str());
        } else {
            // Removed, not set empty: a program can tell the two apart.
            g_app_launch_context_unsetenv(context, name.c_str());
        }
    }
}

void give_program_environment(GSubprocessLauncher* launcher) {
    if (!launcher) return;
    for (const auto& [name, before] : values_before()) {
        if (before) {
            // TRUE overwrites the changed value the launcher inherited; FALSE would leave it.
            g_subprocess_launcher_setenv(launcher, name.c_str(), before->c_str(), TRUE);
        } else {
            g_subprocess_launcher_unsetenv(launcher, name.c_str());
        }
    }
}

}  // namespace vantor
