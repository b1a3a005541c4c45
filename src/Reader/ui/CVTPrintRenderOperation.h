#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "Core/Operations/CVTBaseOperation.h"

namespace vantor {

class PageView;

// Loads a print page into its own view, never shown, with page script and remote loads off, and prints it
// across the paper's printable width (WebKit lays it out there, about 700 points on A4): to the `pdf` file when
// one is set (the result is then that file), otherwise through GTK's print dialog over the application's active
// window, where the user chooses printer, paper and margins and prints or saves a PDF. A page that fails to load (before it starts too), has no body or
// stays unready past `time_out` finishes with an error, so the queue it runs on moves on.
class CVTPrintRenderOperation : public CVTOperation<std::filesystem::path> {
public:
    CVTPrintRenderOperation();
    ~CVTPrintRenderOperation() override;

    // The print page inside the render folder, fed by the step that wrote it.
    std::optional<std::filesystem::path> url;
    std::filesystem::path render_folder;
    std::filesystem::path rules_folder;
    std::filesystem::path pdf;  // empty: the print dialog
    double web_view_width = 700.0;
    std::chrono::milliseconds time_out{60000};

    void execute() override;

private:
    struct View;
    std::unique_ptr<View> view_;
    unsigned timer_ = 0;

    void load_page();
    void page_ready(bool has_body);
    void end(std::optional<CVTError> error);
};

}  // namespace vantor
