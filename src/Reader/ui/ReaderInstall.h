#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CVTDetailFullWebViewController.h"

namespace vantor {
class CVTBaseOperation;
class CVTFolder;
class CVTMessage;
class CVTThread;
}  // namespace vantor

namespace vantor::reader {

// The picture an empty folder shows and its credit ("@author"), chosen again at every render.
struct EmptyFolderPicture {
    std::optional<std::string> path;
    std::optional<std::string> credit;
};

// The reader for the main window: a reader controller listening to the account manager's selection; the
// pointer keeps the controller alive and stops its listening when released. Saved attachments are shown with
// reveal_file; inbox_vantor tells whether the message list shows an empty folder, and empty_folder_picture
// chooses its picture (unset: the page's own).
std::shared_ptr<CVTDetailFullWebViewController> make_reader_controller(
    std::function<void(const std::filesystem::path&)> reveal_file, std::function<bool()> inbox_vantor,
    std::function<EmptyFolderPicture()> empty_folder_picture = {});

// The operation printing a thread, or a message without one, through the print dialog, with the
// configuration's render folder.
std::shared_ptr<CVTBaseOperation> make_print_operation(const std::shared_ptr<CVTThread>& thread,
                                                       const std::shared_ptr<CVTMessage>& message,
                                                       const std::shared_ptr<CVTFolder>& folder);

}  // namespace vantor::reader
