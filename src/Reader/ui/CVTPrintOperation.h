#pragma once
#include <filesystem>
#include <optional>

#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/ObjectStore/Value.h"

namespace vantor {

// Prints a thread (or, without one, a single message) as shown in the current folder: its print page is
// written, then laid out off screen and printed through the print dialog. Finishes with the first error of
// its steps; it stays unfinished while the dialog is open.
class CVTPrintOperation : public CVTBaseOperation {
public:
    std::optional<os::ObjectID> message;
    std::optional<os::ObjectID> thread;
    std::optional<os::ObjectID> current_folder;
    // Where the render folder and the view's load rules are.
    std::filesystem::path render_folder;
    std::filesystem::path rules_folder;
    // Set to print to this PDF file without a dialog.
    std::filesystem::path pdf;

    void execute() override;
};

}  // namespace vantor
