/*
 * Runs a controller's life around a root view made on first use: loading, set-up, appearance
 * updates and deferred redraws. view() drives load_view and view_did_load once, and later
 * appearance changes come back through the view's pointer to the controller.
 */
#include "CVTViewController.h"

#include "Core/Singletons/Log.h"
#include "Core/Utilities/TypeNames.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor {

CVTViewController::CVTViewController() = default;

CVTViewController::~CVTViewController() {
    log_verbose("deinit " + description());
    if (view_) view_->view_controller = nullptr;
}

std::string CVTViewController::description() const {
    return object_description(this, typeid(*this));
}

CVTControllerView& CVTViewController::view() {
    if (!view_) {
        // An overriding load_view must call set_view, because the view is dereferenced below. It
        // is stored before view_did_load, so setup_view can call view() without loading again.
        load_view();
        view_did_load();
    }
    return *view_;
}

void CVTViewController::set_view(std::unique_ptr<CVTControllerView> view) {
    view_ = std::move(view);
    view_->view_controller = this;
}

void CVTViewController::load_view() {
    auto view = std::make_unique<CVTControllerView>();
    view->name = demangled_type_name(typeid(*this));
    set_view(std::move(view));
}

void CVTViewController::view_did_load() {
    // Set-up comes first so that appearance_changed finds the subviews already built.
    setup_view();
    dark_mode = is_dark_mode();
    appearance_changed();
}

bool CVTViewController::is_dark_mode() const { return view_ && view_->is_dark_appearance(); }

void CVTViewController::view_appearance_did_change() {
    dark_mode = is_dark_mode();
    appearance_changed();
}

void CVTViewController::post_load_interface() {
    for (auto& child : child_view_controllers) {
        // A child that does not conform ends the walk on its branch; its own children are not
        // reached.
        if (auto* conforming = dynamic_cast<CVTViewControllerProtocol*>(child.get())) conforming->post_load_interface();
    }
}

void CVTViewController::refresh_display() {
    // The queued block may outlive the controller; the expired token stops it before it touches
    // this.
    std::weak_ptr<bool> alive = alive_;
    main_queue::async([this, alive] {
        if (!alive.expired() && view_) view_->queue_draw();
    });
}

}  // namespace vantor
