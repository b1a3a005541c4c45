/*
 * Points the process-wide logger at a temporary folder and reads its files back as lines. As the
 * logger is shared, two captures alive at once would disturb each other.
 */
#include "LogCapture.h"

#include <algorithm>
#include <fstream>

#include "Core/Singletons/CVTLogger.h"

namespace vantor::test {

LogCapture::LogCapture(CVTEnvironment environment) {
    CVTLogger::Options options;
    options.log_folder = dir_.path();
    options.system_log = false;
    CVTLogger::shared().setup(environment, options);
}

// Runs before dir_ is destroyed, so the logger is reset while its folder still exists.
LogCapture::~LogCapture() { CVTLogger::shared().reset(); }

std::vector<std::string> LogCapture::lines(bool strip_run) const {
    // Buffered output has to reach the files before they are read.
    CVTLogger::shared().flush();
    std::vector<std::filesystem::path> files;
    for (auto& entry : std::filesystem::directory_iterator(dir_.path())) files.push_back(entry.path());
    // Directory order is unspecified; sorting by path makes the result repeatable.
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (auto& file : files) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (strip_run && line.starts_with("[")) {
                // For "[run7] ready", close is 5 and the text from index 7, "ready", remains.
                auto close = line.find("] ");
                if (close != std::string::npos) line = line.substr(close + 2);
            }
            out.push_back(line);
        }
    }
    return out;
}

bool LogCapture::contains(const std::string& line) const {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

int LogCapture::count_starting_with(const std::string& prefix) const {
    auto all = lines();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const auto& l) { return l.starts_with(prefix); }));
}

}  // namespace vantor::test
