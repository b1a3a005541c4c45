/*
 * Makes a controller's root view on first request and sends the view's appearance changes back
 * over a weak pointer, which avoids an ownership cycle.
 */
#include "LUMViewController.h"

namespace vantor {

void LUMViewControllerView::dark_mode_changed() {
    if (auto owner = controller.lock()) owner->dark_mode_changed(dark_mode);
}

const std::shared_ptr<LUMViewControllerView>& LUMViewController::get_view() {
    if (!view_) {
        auto view = lum_make<LUMViewControllerView>();
        view->controller = weak_from_this();
        setup_view(*view);
        view_ = std::move(view);
    }
    return view_;
}

}  // namespace vantor
