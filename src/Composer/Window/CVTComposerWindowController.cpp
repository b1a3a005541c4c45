/*
 * Keeps a composer window open after a close request until its composer has settled whether it may
 * go. The first request stops at the gate set in observe_window_close, which passes the question
 * to the composer view controller. The answer comes back through the finish_close callback
 * installed in make_content_view_controller. A yes sets finishing_ and closes the window again,
 * and this time the gate lets the request through to the base class. The callbacks hold the
 * controller weakly, so one that fires after it is gone finds nothing to act on.
 */
#include "CVTComposerWindowController.h"

#include "Composer/CVTComposerViewController.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "ViewKit/Windows/WindowCloseKeys.h"

namespace vantor {

// The gate sits on the window's signal, so it is taken off here in case the window outlives its
// controller. It is unset when no window was ever observed.
CVTComposerWindowController::~CVTComposerWindowController() {
    if (close_gate_) close_gate_->disconnect();
}

std::unique_ptr<CVTGenericWindow> CVTComposerWindowController::make_window(int content_width, int content_height) const {
    auto window = std::make_unique<CVTComposerWindow>(content_width, content_height);
    window->set_title("");
    window->set_name("composer_window");
    // Ctrl+W asks as the close button does; Escape is left to the composer's sheets and pop-ups.
    auto* closing = window.get();
    // close() emits the same close request as the button, so the shortcut meets the same gate. The
    // raw pointer is captured because ownership leaves with the returned unique_ptr.
    add_window_close_keys(*window, close_keys::control_w, [closing] { closing->close(); });
    return window;
}

std::shared_ptr<ViewController> CVTComposerWindowController::make_content_view_controller() {
    auto controller = std::make_shared<CVTComposerViewController>();
    if (window()) controller->attach_to_window(*window());
    // A strong pointer here would let the content controller keep its own window controller alive.
    std::weak_ptr<CVTGenericWindowController> weak = weak_from_this();
    controller->finish_close = [weak](bool close) {
        if (auto self = std::static_pointer_cast<CVTComposerWindowController>(weak.lock())) self->finish_close(close);
    };
    return controller;
}

std::shared_ptr<CVTComposerViewController> CVTComposerWindowController::composer_view_controller() const {
    return std::dynamic_pointer_cast<CVTComposerViewController>(content_view_controller());
}

void CVTComposerWindowController::observe_window_close() {
    if (!window()) return;
    // A second call replaces the gate; two gates would ask the composer twice for one request.
    if (close_gate_) close_gate_->disconnect();
    std::weak_ptr<CVTGenericWindowController> weak = weak_from_this();
    // Runs before the base observer: until the composer settles closing, the window stays.
    close_gate_ = window()->signal_close_request().connect(
        [weak]() -> bool {
            auto self = std::static_pointer_cast<CVTComposerWindowController>(weak.lock());
            // False lets the request go on to the next handler, true stops it and keeps the
            // window.
            if (!self || self->finishing_) return false;
            if (auto composer = self->composer_view_controller()) composer->window_should_close();
            return true;
        },
        false);
    // Handlers run in the order they were connected, so the base must connect after the gate;
    // otherwise it would treat the window as closing before the composer was asked.
    CVTGenericWindowController::observe_window_close();
}

void CVTComposerWindowController::window_did_load() {
    if (window()) window()->set_title("");
}

void CVTComposerWindowController::finish_close(bool close) {
    if (!close) return;
    std::weak_ptr<CVTGenericWindowController> weak = weak_from_this();
    // The composer may answer while the first request is still being handled; waiting for a later
    // turn keeps the second close out of that emission. The window can go in between, hence the
    // new check.
    main_queue::async([weak] {
        auto self = std::static_pointer_cast<CVTComposerWindowController>(weak.lock());
        if (!self || !self->window()) return;
        // Must be set before close(), which runs the gate at once; with the flag still false the
        // composer would be asked again.
        self->finishing_ = true;
        self->window()->close();
    });
}

}  // namespace vantor
