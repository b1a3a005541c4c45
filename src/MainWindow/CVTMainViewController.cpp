#include "CVTMainViewController.h"

namespace vantor {

CVTMainViewController::CVTMainViewController() { root_.set_name("main_view"); }

void CVTMainViewController::post_load_interface() { loaded_ = true; }

}  // namespace vantor
