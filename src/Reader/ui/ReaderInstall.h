#pragma once
#include <memory>

#include "CVTDetailFullWebViewController.h"

namespace vantor::reader {

// The reader for the main window: a reader controller listening to the account manager's selection; the
// pointer keeps the controller alive and stops its listening when released.
std::shared_ptr<CVTDetailFullWebViewController> make_reader_controller();

}  // namespace vantor::reader
