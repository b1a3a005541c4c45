#pragma once
#include <string>
#include <vector>

#include "Core/Config/CVTEnvironment.h"
#include "TempHome.h"

namespace vantor::test {

// Sets the logger up with its file output in a temporary folder and reads back what was written.
class LogCapture {
public:
    explicit LogCapture(CVTEnvironment environment = CVTEnvironment::dev);
    ~LogCapture();

    // Every line written so far, without the "[run] " prefix when strip_run is set.
    std::vector<std::string> lines(bool strip_run = true) const;
    bool contains(const std::string& line) const;
    int count_starting_with(const std::string& prefix) const;
    const std::filesystem::path& folder() const { return dir_.path(); }

private:
    TempDir dir_;
};

}  // namespace vantor::test
