#include "Log.h"

#include <atomic>

namespace vantor {

namespace {
std::atomic<LogOutput*> installed_output{nullptr};

void send(int level, std::string_view message) {
    auto* output = installed_output.load(std::memory_order_acquire);
    if (output && output->passes(level)) output->write(level, std::string(message), level == log_level::error);
}
}  // namespace

void set_log_output(LogOutput* output) { installed_output.store(output, std::memory_order_release); }

void log_error(std::string_view message) { send(log_level::error, message); }
void log_warn(std::string_view message) { send(log_level::warning, message); }
void log_info(std::string_view message) { send(log_level::info, message); }
void log_verbose(std::string_view message) { send(log_level::verbose, message); }

}  // namespace vantor
