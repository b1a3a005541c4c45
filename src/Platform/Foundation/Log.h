#pragma once
#include <string>
#include <string_view>

namespace vantor {

// Levels as flags, so an output can let any mix of them through.
namespace log_level {
inline constexpr int error = 1, warning = 2, info = 4, verbose = 8;
}

// Where the log functions send their lines. The application's logger installs itself once; until then
// every line is dropped, so the layers below it can log without knowing it.
class LogOutput {
public:
    virtual ~LogOutput() = default;
    virtual bool passes(int level) const = 0;
    // synchronous: return only once every output has the line (errors).
    virtual void write(int level, std::string message, bool synchronous) = 0;
};
void set_log_output(LogOutput* output);

// The four log functions. log_error returns once every output has the line; the others queue it.
// Lines below the current level are dropped.
void log_error(std::string_view message);
void log_warn(std::string_view message);
void log_info(std::string_view message);
void log_verbose(std::string_view message);

}  // namespace vantor
