#pragma once
#include <memory>

#include "CVTDetailFullWebViewController.h"

namespace vantor::reader {

// The reader for the main window: a reader controller listening to the account manager's selection; the
// pointer keeps the controller alive and stops its listening when released. Saved attachments are shown with
// reveal_file.
std::shared_ptr<CVTDetailFullWebViewController> make_reader_controller(
    std::function<void(const std::filesystem::path&)> reveal_file);

}  // namespace vantor::reader
