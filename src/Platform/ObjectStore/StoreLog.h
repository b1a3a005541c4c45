#pragma once
#include <functional>
#include <string_view>

namespace vantor::os {

enum class LogLevel { error, warn, info, verbose };
using LogFunction = std::function<void(LogLevel, std::string_view)>;

// The store writes its few log lines through whatever the application installs (its logger at boot).
void set_store_logger(LogFunction logger);
void store_log(LogLevel level, std::string_view message);

}  // namespace vantor::os
