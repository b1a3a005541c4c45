#include "CVTGenericWindowController.h"

#include "ViewKit/Access/AccessibleWidget.h"
#include "Core/Singletons/Log.h"
#include "Core/Utilities/TypeNames.h"
#include "ViewKit/Base/ViewExtensions.h"
#include "ViewKit/Windows/CVTWindowState.h"

namespace vantor {

CVTGenericWindow::CVTGenericWindow(int content_width, int content_height) {
    set_resizable(true);
    set_deletable(true);
    set_hide_on_close(true);  // closing hides; the controller's owner lets the window go
    set_default_size(content_width, content_height);
    // As narrow as the windows' rows allow, and low enough for a 600-pixel screen with a title bar.
    set_size_request(generic_window_min_width, generic_window_min_height);
    accessible::set_role(*this, GTK_ACCESSIBLE_ROLE_WINDOW);
}

CVTGenericWindow::~CVTGenericWindow() { log_verbose("deinit " + object_description(this, typeid(*this))); }

CVTGenericWindowController::~CVTGenericWindowController() {
    window_state.reset();  // it watches the window, which goes next
    if (observer_close) observer_close->disconnect();
    // The content goes first: it may still reach its window as it goes.
    content_.reset();
    destroy_window(std::move(window_));
    log_verbose("deinit " + object_description(this, typeid(*this)));
}

std::unique_ptr<CVTGenericWindow> CVTGenericWindowController::make_window(int content_width, int content_height) const {
    return std::make_unique<CVTGenericWindow>(content_width, content_height);
}

void CVTGenericWindowController::observe_window_close() {
    if (!window_) return;
    if (observer_close) observer_close->disconnect();
    std::weak_ptr<CVTGenericWindowController> weak = weak_from_this();
    // Holds only a weak reference; the first close removes the observer so the owner hears of it once.
    observer_close = window_->signal_close_request().connect(
        [weak]() -> bool {
            auto controller = weak.lock();
            if (!controller) return false;
            if (controller->observer_close) controller->observer_close->disconnect();
            controller->observer_close.reset();
            if (auto owner = controller->pref_owner.lock()) owner->window_controller_did_close(*controller);
            return false;
        },
        false);
}

void CVTGenericWindowController::load(std::weak_ptr<CVTManageWindowControllerProtocol> owner,
                                      std::shared_ptr<ViewController> generator,
                                      std::shared_ptr<CVTWindowGeneratorProtocol> generator_protocol,
                                      const std::optional<std::string>& frame_key) {
    auto [width, height] = default_content_size();
    if (generator && generator->preferred_width > 0 && generator->preferred_height > 0) {
        width = generator->preferred_width;
        height = generator->preferred_height;
    }
    auto frame = CVTWindowState::frame_for_key(frame_key, width, height);
    window_ = make_window(frame.width, frame.height);
    place_window(*window_, frame.placed ? std::optional<WindowOrigin>({frame.x, frame.y}) : std::nullopt);
    pref_owner = std::move(owner);
    pref_generator = generator_protocol;
    if (frame_key) {
        auto state = std::make_shared<CVTWindowState>(*window_, *frame_key);
        state->start_observing();
        window_state = std::move(state);
    }
    set_content_view_controller(make_content_view_controller());
    observe_window_close();
    window_did_load();
}

void CVTGenericWindowController::set_content_view_controller(std::shared_ptr<ViewController> controller) {
    content_ = std::move(controller);
    if (!window_) return;
    if (auto* view_controller = dynamic_cast<CVTViewController*>(content_.get()))
        window_->set_child(view_controller->view());
}

void CVTGenericWindowController::run_modal() {
    if (!window_) return;
    // The owner may drop its last reference while the loop runs (its close hook does): the loop holds one.
    std::shared_ptr<CVTGenericWindowController> keep = weak_from_this().lock();
    modal = true;
    window_->set_modal(true);
    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    modal_loop_ = loop;
    // Closing the window by its close button ends the loop as dismissing it does.
    sigc::connection closing = window_->signal_close_request().connect(
        [this]() -> bool {
            if (modal_loop_) g_main_loop_quit(modal_loop_);
            return false;
        },
        false);
    window_->present();
    g_main_loop_run(loop);
    closing.disconnect();
    modal_loop_ = nullptr;
    modal = false;
}

void CVTGenericWindowController::dismiss() {
    if (modal && modal_loop_) g_main_loop_quit(modal_loop_);
    if (window_) window_->close();
}

}  // namespace vantor
