#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Config/CVTEnvironment.h"
#include "Platform/Foundation/Log.h"
#include "RollingFileSink.h"

namespace spdlog {
class logger;
}

namespace vantor {

// What the send-logs command hands to the composer: the support address and the log files to attach.
struct SendLogsRequest {
    std::string to_address;
    std::string to_name;
    std::string subject;
    struct File {
        std::filesystem::path path;
        std::string name;
        long long size = 0;
    };
    std::vector<File> files;
};

// Sets the logging up once at launch: counts launches, picks levels and outputs by environment and writes
// every line as "[run] message".
class CVTLogger : public LogOutput {
public:
    static CVTLogger& shared();

    struct Options {
        std::filesystem::path log_folder;           // empty: the user's log folder
        RollingFileSink::Clock clock;               // empty: the system clock
        bool system_log = true;                     // add the system log outside production
    };

    void setup(CVTEnvironment environment);
    void setup(CVTEnvironment environment, Options options);
    // Reads "xlog_run", adds one, stores it back at once.
    void bump_run_counter();

    long long log_run() const { return log_run_; }
    bool is_set_up() const { return file_sink_ != nullptr; }
    std::filesystem::path log_folder() const;
    std::shared_ptr<RollingFileSink> file_logger() const { return file_sink_; }

    // The send-logs command: collects the log files into a compose request for the registered composer.
    void send_logs();
    // Registered by the action subsystem once it exists.
    void set_send_logs_handler(std::function<void(const SendLogsRequest&)> handler);
    // A composer takes the request: until one is registered, sending logs is not available.
    bool can_send_logs() const { return bool(send_logs_handler_); }

    // The object-store layer's fatal path: one error line, then the process ends.
    [[noreturn]] void store_abort(const std::string& store_name, const std::string& message, const std::string& file,
                                  int line, const std::string& function);

    // Waits until every queued line is written (tests, quitting).
    void flush();
    // Detaches the outputs; lines go nowhere until the next setup (tests).
    void reset();

    // The output of the log functions.
    bool passes(int level) const override;
    void write(int level, std::string message, bool synchronous) override;

private:
    CVTLogger() = default;
    struct Impl;
    std::shared_ptr<Impl> impl_;
    long long log_run_ = 0;
    std::shared_ptr<RollingFileSink> file_sink_;
    std::function<void(const SendLogsRequest&)> send_logs_handler_;
};

// The support address of the send-logs command (a build setting).
const std::string& support_address();

}  // namespace vantor
