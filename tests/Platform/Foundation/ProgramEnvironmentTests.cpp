// A variable the client sets for the web processes it starts: they inherit it; a program it opens, by a launch
// context or a subprocess launcher, gets the value the variable had before, or none.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "Platform/Foundation/ProgramEnvironment.h"
#include "TempHome.h"

using namespace vantor;

namespace {

// What a shell started the given way prints for the variable ("unset" when it has none), once it has ended.
std::string seen_by_program(const std::string& name, bool by_launch_context, const std::filesystem::path& out) {
    std::string script = "if [ -n \"${" + name + "+x}\" ]; then printf %s \"$" + name + "\"; else printf unset; fi > '" +
                         out.string() + "'";
    g_autoptr(GError) error = nullptr;
    if (by_launch_context) {
        g_autofree char* quoted = g_shell_quote(script.c_str());
        std::string command = std::string("sh -c ") + quoted;
        g_autoptr(GAppInfo) program =
            g_app_info_create_from_commandline(command.c_str(), "probe", G_APP_INFO_CREATE_NONE, &error);
        g_autoptr(GAppLaunchContext) context = program_launch_context();
        // Launched as the context launches it, but kept as our child so that its end can be waited for.
        GPid pid = 0;
        auto started = [](GDesktopAppInfo*, GPid child, gpointer into) { *static_cast<GPid*>(into) = child; };
        if (!program || !g_desktop_app_info_launch_uris_as_manager(
                            G_DESKTOP_APP_INFO(program), nullptr, context,
                            GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, started,
                            &pid, &error) ||
            pid <= 0 || waitpid(pid, nullptr, 0) != pid)
            return "not started";
    } else {
        g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
        give_program_environment(launcher);
        const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
        g_autoptr(GSubprocess) process = g_subprocess_launcher_spawnv(launcher, argv, &error);
        if (!process || !g_subprocess_wait(process, nullptr, &error)) return "not started";
    }
    std::ifstream in(out);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ProgramEnvironment, ProgramsGetTheValueBeforeAndWebProcessesTheNewOne) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::string expected;
    } cases[] = {
        {"VANTOR_PROBE_UNSET", std::nullopt, "unset"},
        {"VANTOR_PROBE_SET", std::string("user,flags"), "user,flags"},
    };
    for (const auto& c : cases) {
        if (c.before) setenv(c.name, c.before->c_str(), 1);
        else unsetenv(c.name);
        set_for_web_processes(c.name, "gl-disable");
        // Set twice, the value before is still the user's.
        set_for_web_processes(c.name, "gl-disable,again");
        EXPECT_STREQ(std::getenv(c.name), "gl-disable,again") << c.name;
        int run = 0;
        for (bool by_context : {true, false}) {
            auto out = dir.path() / (std::string(c.name) + std::to_string(run++));
            EXPECT_EQ(seen_by_program(c.name, by_context, out), c.expected)
                << c.name << (by_context ? " by a launch context" : " by a subprocess launcher");
        }
    }
}

}  // namespace
