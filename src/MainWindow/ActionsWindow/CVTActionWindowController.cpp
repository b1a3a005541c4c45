#include "CVTActionWindowController.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

CVTActionWindowController::CVTActionWindowController()
    : CVTWindowController(_("Actions"), "action_framex", 560, 420), content_(std::make_shared<CVTActionTableViewController>()) {
    window().set_child(content_->view());
    content_->post_load_interface();
}

// The content's widgets go with it, before the window.
CVTActionWindowController::~CVTActionWindowController() { window().unset_child(); }

}  // namespace vantor
