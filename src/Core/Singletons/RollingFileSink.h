#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <spdlog/sinks/base_sink.h>

namespace vantor {

// A log file that is replaced by a new one once it is older than the rolling period, keeping the newest
// max_files files. Each file is named by the time it was started, so the current file's age survives restarts.
class RollingFileSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    RollingFileSink(std::filesystem::path folder, std::string base_name, std::chrono::seconds period,
                    std::size_t max_files, Clock clock = {});

    std::filesystem::path folder() const { return folder_; }
    std::filesystem::path current_file() const;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void open_latest_or_new();
    void roll();
    void prune();
    std::filesystem::path name_for(std::chrono::system_clock::time_point start) const;

    std::filesystem::path folder_;
    std::string base_name_;
    std::chrono::seconds period_;
    std::size_t max_files_;
    Clock clock_;
    std::ofstream stream_;
    std::filesystem::path current_;
    std::chrono::system_clock::time_point started_;
};

}  // namespace vantor
