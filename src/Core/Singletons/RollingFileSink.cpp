/*
 * Writes formatted log records to a file in one folder and starts a new file once the current one
 * has reached the period. Construction picks up the newest file that is still young enough, or
 * rolls at once. After that the age is checked as each record arrives, so an idle log does not
 * roll until something is written. The start time is kept in the file name, in UTC, and read back
 * from there. The spdlog base class holds its mutex around the two overrides.
 */
#include "RollingFileSink.h"

#include <algorithm>
#include <optional>
#include <cstdio>
#include <ctime>
#include <vector>

#include "Platform/System/Paths.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {
constexpr const char* kStampFormat = "%Y-%m-%d--%H-%M-%S";

// UTC keeps the names in time order across zone and daylight changes; the epoch itself gives
// "1970-01-01--00-00-00".
std::string stamp(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, kStampFormat, &tm);
    return buf;
}

std::optional<std::chrono::system_clock::time_point> parse_stamp(const std::string& text) {
    std::tm tm{};
    if (std::sscanf(text.c_str(), "%d-%d-%d--%d-%d-%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec) != 6)
        return std::nullopt;
    // The C calendar counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2. The
    // result is read as UTC to match the stamp; a local reading would shift every age by the zone
    // offset.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}
}  // namespace

RollingFileSink::RollingFileSink(fs::path folder, std::string base_name, std::chrono::seconds period,
                                 std::size_t max_files, Clock clock)
    : folder_(std::move(folder)),
      base_name_(std::move(base_name)),
      period_(period),
      max_files_(std::max<std::size_t>(1, max_files)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {
    paths::create_private_folder(folder_);
    open_latest_or_new();
}

fs::path RollingFileSink::current_file() const { return current_; }

fs::path RollingFileSink::name_for(std::chrono::system_clock::time_point start) const {
    return folder_ / (base_name_ + " " + stamp(start) + ".log");
}

void RollingFileSink::open_latest_or_new() {
    std::vector<std::pair<std::chrono::system_clock::time_point, fs::path>> files;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(folder_, ec)) {
        auto name = entry.path().filename().string();
        auto prefix = base_name_ + " ";
        if (!name.starts_with(prefix) || !name.ends_with(".log")) continue;
        // The 4 is the length of ".log": for base "app", a name of 28 characters less 4 before and
        // 4 after leaves the 20 of the stamp.
        auto when = parse_stamp(name.substr(prefix.size(), name.size() - prefix.size() - 4));
        if (when) files.emplace_back(*when, entry.path());
    }
    std::sort(files.begin(), files.end());
    auto now = clock_();
    if (!files.empty() && now - files.back().first < period_) {
        current_ = files.back().second;
        started_ = files.back().first;
        paths::make_private_file(current_);
        stream_.open(current_, std::ios::app);
    } else {
        roll();
    }
}

void RollingFileSink::roll() {
    if (stream_.is_open()) stream_.close();
    // Cut to whole seconds because the name holds nothing finer; a restart then parses the same
    // start time.
    started_ = std::chrono::time_point_cast<std::chrono::seconds>(clock_());
    current_ = name_for(started_);
    // Logs carry addresses and subjects: the owner's alone.
    paths::make_private_file(current_);
    stream_.open(current_, std::ios::app);
    prune();
}

void RollingFileSink::prune() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(folder_, ec)) {
        auto name = entry.path().filename().string();
        if (name.starts_with(base_name_ + " ") && name.ends_with(".log")) files.push_back(entry.path());
    }
    // The stamp format sorts by time.
    std::sort(files.begin(), files.end());
    // The file just opened is counted too, so with a limit of 3 a fourth file pushes out the
    // oldest.
    while (files.size() > max_files_) {
        fs::remove(files.front(), ec);
        // The entry leaves the list even when the removal failed, otherwise the loop would not
        // end.
        files.erase(files.begin());
    }
}

void RollingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    if (clock_() - started_ >= period_) roll();
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    stream_.write(formatted.data(), static_cast<std::streamsize>(formatted.size()));
}

void RollingFileSink::flush_() { stream_.flush(); }

}  // namespace vantor
