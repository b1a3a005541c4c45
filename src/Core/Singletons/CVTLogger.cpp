/*
 * Carries log lines through one queue to a rolling file and, outside production, also to the
 * system log. The shared object registers itself as the log output, but its level mask is 0 and it
 * has no logger until setup builds the sinks and swaps a logger in under the mutex that queued
 * writes also take. The mask test in passes is separate from write, which does not repeat it. The
 * rest builds on the same file sink and queue: collecting the log folder into a compose request,
 * and getting a fatal store error written before the process ends.
 */
#include "CVTLogger.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/syslog_sink.h>
#include <syslog.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/Log.h"
#include "Core/Utilities/StringHelpers.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/System/Paths.h"
#include "Platform/Foundation/SharedObjects.h"

#ifndef VANTOR_SUPPORT_ADDRESS
#define VANTOR_SUPPORT_ADDRESS "support@vantor.app"
#endif

namespace vantor {

namespace fs = std::filesystem;

namespace {
// Levels as flags: error 1, warning 2, info 4, verbose 8 (all flags 31 lets everything through).
constexpr int kError = log_level::error, kWarn = log_level::warning, kInfo = log_level::info,
              kVerbose = log_level::verbose;
constexpr int kLevelVerbose = 31, kLevelWarning = 3;

// Takes a single flag, not a mask: a combination such as 3 matches no case and becomes debug, as
// verbose does.
spdlog::level::level_enum spd_level(int level) {
    switch (level) {
        case kError: return spdlog::level::err;
        case kWarn: return spdlog::level::warn;
        case kInfo: return spdlog::level::info;
        default: return spdlog::level::debug;
    }
}
}  // namespace

// Held by shared pointer, so a queued block can keep the queue's state alive through its own copy.
struct CVTLogger::Impl {
    std::atomic<int> dynamic_level{0};  // nothing passes before setup
    std::shared_ptr<spdlog::logger> logger;
    DispatchQueue queue{"logger"};
    std::mutex mutex;  // guards logger replacement
};

CVTLogger& CVTLogger::shared() {
    return shared_object<CVTLogger>([] {
        auto logger = std::shared_ptr<CVTLogger>(new CVTLogger());
        // Must be set before the object is registered as the output, because passes and write
        // dereference it unchecked.
        logger->impl_ = std::make_shared<Impl>();
        set_log_output(logger.get());
        return logger;
    });
}

const std::string& support_address() {
    static const std::string address = VANTOR_SUPPORT_ADDRESS;
    return address;
}

void CVTLogger::setup(CVTEnvironment environment) { setup(environment, Options{}); }

void CVTLogger::setup(CVTEnvironment environment, Options options) {
    // Lines already queued go to the previous logger, if there is one, before it is replaced.
    flush();
    impl_->dynamic_level.store(environment == CVTEnvironment::prd ? kLevelWarning : kLevelVerbose);
    // Has to come before the file pattern is built, which copies the run number as text: in run 12
    // a line reads "[12] message".
    bump_run_counter();

    std::vector<spdlog::sink_ptr> sinks;
    if (environment != CVTEnvironment::prd && options.system_log) {
        // The final true turns formatting on, so the pattern set next applies to this sink.
        auto system_log = std::make_shared<spdlog::sinks::syslog_sink_mt>("mail-vantor", LOG_PID, LOG_USER, true);
        system_log->set_pattern("%v");
        sinks.push_back(system_log);
    }
    fs::path folder = options.log_folder;
    if (folder.empty()) {
        // The client's state folder holds nothing but its own: private like the logs inside it.
        paths::create_private_folder(paths::state() / paths::app_folder_name);
        folder = paths::log_folder();
    }
    file_sink_ = std::make_shared<RollingFileSink>(folder, "mail-vantor", std::chrono::seconds(86400), 3,
                                                   std::move(options.clock));
    file_sink_->set_pattern("[" + std::to_string(log_run_) + "] %v");
    sinks.push_back(file_sink_);

    auto logger = std::make_shared<spdlog::logger>("vantor", sinks.begin(), sinks.end());
    // Filtering is left to the mask: spdlog's default level, info, would drop the debug lines that
    // verbose maps to.
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);  // every line reaches the file at once, as readers of a live log expect
    std::lock_guard lock(impl_->mutex);
    impl_->logger = std::move(logger);
}

void CVTLogger::bump_run_counter() {
    auto& defaults = UserDefaults::standard();
    log_run_ = defaults.integer_for_key("xlog_run") + 1;
    defaults.set("xlog_run", log_run_);
    defaults.synchronize();
}

fs::path CVTLogger::log_folder() const { return file_sink_ ? file_sink_->folder() : fs::path(); }

// With the production mask 3, a warning passes (3 & 2 is 2) and info does not (3 & 4 is 0).
bool CVTLogger::passes(int level) const { return (impl_->dynamic_level.load() & level) != 0; }

void CVTLogger::write(int level, std::string message, bool synchronous) {
    auto impl = impl_;
    auto work = [impl, level, message = std::move(message)] {
        // The logger is looked up when the block runs, not when the line is queued, and is logged
        // to outside the lock. The copied pointer keeps it alive if setup or reset replaces it
        // meanwhile; with no logger the line is dropped.
        std::shared_ptr<spdlog::logger> logger;
        {
            std::lock_guard lock(impl->mutex);
            logger = impl->logger;
        }
        if (logger) logger->log(spd_level(level), std::string_view(message));
    };
    if (synchronous) {
        impl_->queue.sync(work);
    } else {
        impl_->queue.async(std::move(work));
    }
}

void CVTLogger::flush() {
    auto impl = impl_;
    impl_->queue.sync([impl] {
        std::lock_guard lock(impl->mutex);
        if (impl->logger) impl->logger->flush();
    });
}

void CVTLogger::reset() {
    // Comes before the logger is dropped, since a queued line that finds none is lost.
    flush();
    std::lock_guard lock(impl_->mutex);
    impl_->logger.reset();
    impl_->dynamic_level.store(0);
    file_sink_.reset();
}

void CVTLogger::set_send_logs_handler(std::function<void(const SendLogsRequest&)> handler) {
    send_logs_handler_ = std::move(handler);
}

void CVTLogger::send_logs() {
    if (!send_logs_handler_) return log_warn("send_logs not available: no composer");
    if (!file_sink_) return;
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(file_sink_->folder(), ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    // A failed step also ends the loop, so the error is checked here and a partial list is never
    // sent.
    if (ec) {
        log_error("send_logs " + ec.message());
        return;
    }
    // Directory iteration has no specified order; sorting by path makes the attachment order
    // predictable.
    std::sort(entries.begin(), entries.end());
    auto& config = CVTConfig::shared();
    SendLogsRequest request;
    request.to_address = support_address();
    request.to_name = "Support";
    std::string version = config.app_short_version.value_or("");
    request.subject = "Vantor " + config.os_system.value_or("") + " [" + version + " - " + version + "]";
    for (auto& path : entries) {
        request.files.push_back({path, path.filename().string(), url_file_size(path)});
    }
    if (send_logs_handler_) send_logs_handler_(request);
}

void CVTLogger::store_abort(const std::string& store_name, const std::string& message, const std::string& file,
                            int line, const std::string& function) {
    log_error("\u2757 [" + store_name + ": Fatal Error] " + fs::path(file).filename().string() + ":" +
              std::to_string(line) + " " + function + "\n  \u21AA\uFE0E " + message + "\n");
    // abort runs no destructors and does not wait for queued work, so the error line has to be
    // written out first.
    flush();
    std::fprintf(stderr, "Fatal error in %s:%d\n", file.c_str(), line);
    std::abort();
}

}  // namespace vantor
