#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Core/Operations/CVTBaseOperation.h"
#include "Reader/Render/CVTRenderResult.h"

namespace vantor {

// Shows a rendered page and finishes once the page says it is ready: true then, otherwise an error when the
// load fails (before it starts too), the page has no body, or it stays silent past `time_out`. So the reader's
// render queue always moves on, whatever the page does.
class CVTReaderPageLoadOperation : public CVTOperation<bool> {
public:
    // What the render step gave: the page file, or the error that stopped it.
    std::optional<CVTRenderResult> render_result;
    std::chrono::milliseconds time_out{30000};
    // Starts the load on the main queue; the loader reports through page_loaded and page_ready.
    std::function<void(const std::filesystem::path& page)> start_load;

    void execute() override;
    // Main queue: the load's outcome and the page's ready report (whether it found a body).
    void page_load_failed(const std::string& reason);
    void page_ready(bool has_body);

private:
    std::filesystem::path page_;
    unsigned timer_ = 0;
    void end(std::optional<CVTError> error);
};

}  // namespace vantor
