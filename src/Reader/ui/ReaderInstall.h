#pragma once
#include <memory>

#include "CVTDetailFullWebViewController.h"

namespace vantor {
class CVTBaseOperation;
class CVTFolder;
class CVTMessage;
class CVTThread;
}  // namespace vantor

namespace vantor::reader {

// The reader for the main window: a reader controller listening to the account manager's selection; the
// pointer keeps the controller alive and stops its listening when released. Saved attachments are shown with
// reveal_file; inbox_vantor tells whether the message list shows an empty folder.
std::shared_ptr<CVTDetailFullWebViewController> make_reader_controller(
    std::function<void(const std::filesystem::path&)> reveal_file, std::function<bool()> inbox_vantor);

// The operation printing a thread, or a message without one, through the print dialog, with the
// configuration's render folder.
std::shared_ptr<CVTBaseOperation> make_print_operation(const std::shared_ptr<CVTThread>& thread,
                                                       const std::shared_ptr<CVTMessage>& message,
                                                       const std::shared_ptr<CVTFolder>& folder);

}  // namespace vantor::reader
