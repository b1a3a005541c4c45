/*
 * Keeps one process-wide log function behind a mutex and passes lines to it.
 */
#include "StoreLog.h"

#include <mutex>

namespace vantor::os {

namespace {
std::mutex g_mutex;
LogFunction& logger() {
    static LogFunction instance;
    return instance;
}
}  // namespace

void set_store_logger(LogFunction function) {
    std::lock_guard lock(g_mutex);
    logger() = std::move(function);
}

void store_log(LogLevel level, std::string_view message) {
    LogFunction copy;
    {
        std::lock_guard lock(g_mutex);
        copy = logger();
    }
    // Called outside the lock, so the function may itself log or replace the logger without
    // deadlocking; with none installed the line is dropped.
    if (copy) copy(level, message);
}

}  // namespace vantor::os
