#include "Log.h"

#include <atomic>

#include "Services.h"

namespace vantor {

namespace {
// Where the lines of the current services go: nowhere until a logger of theirs installs itself (it lives
// as long as they do).
struct LogOutputHook {
    static constexpr std::string_view group_name = "log";
    std::atomic<LogOutput*> output{nullptr};
    std::vector<HookPresence> hook_presence() const { return {{"output", output.load() != nullptr}}; }
};

void send(int level, std::string_view message) {
    auto* output = Services::current().hooks<LogOutputHook>().output.load(std::memory_order_acquire);
    if (output && output->passes(level)) output->write(level, std::string(message), level == log_level::error);
}
}  // namespace

void set_log_output(LogOutput* output) {
    Services::current().hooks<LogOutputHook>().output.store(output, std::memory_order_release);
}

void log_error(std::string_view message) { send(log_level::error, message); }
void log_warn(std::string_view message) { send(log_level::warning, message); }
void log_info(std::string_view message) { send(log_level::info, message); }
void log_verbose(std::string_view message) { send(log_level::verbose, message); }

}  // namespace vantor
