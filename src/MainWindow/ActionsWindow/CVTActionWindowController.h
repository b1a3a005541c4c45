#pragma once
#include <memory>

#include "CVTActionTableViewController.h"
#include "MainWindow/CVTWindowController.h"

namespace vantor {

// The actions window: its frame kept under "action_framex", the list of stored actions as its content.
class CVTActionWindowController : public CVTWindowController {
public:
    CVTActionWindowController();
    ~CVTActionWindowController() override;

    const std::shared_ptr<CVTActionTableViewController>& content_view_controller() const { return content_; }

private:
    std::shared_ptr<CVTActionTableViewController> content_;
};

}  // namespace vantor
