#pragma once
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "CVTViewController.h"

namespace vantor {

// The base window: titled, closable, resizable, at least 800 × 440 (a 1024 × 600 screen holds it whole).
inline constexpr int generic_window_min_width = 800;
inline constexpr int generic_window_min_height = 440;
class CVTGenericWindow : public Gtk::Window {
public:
    CVTGenericWindow(int content_width, int content_height);
    ~CVTGenericWindow() override;
};

class CVTGenericWindowController;

// The object that keeps a window controller; told when its window closes, it drops the controller.
class CVTManageWindowControllerProtocol {
public:
    virtual ~CVTManageWindowControllerProtocol() = default;
    virtual void window_controller_did_close(CVTGenericWindowController& controller) = 0;
};

// The controller that asked for a window.
class CVTWindowGeneratorProtocol {
public:
    virtual ~CVTWindowGeneratorProtocol() = default;
};

// The base window controller: makes its window and content, tells its owner when the window closes, and runs
// the window modally when asked. Make it with std::make_shared (the close observer holds it weakly).
class CVTGenericWindowController : public std::enable_shared_from_this<CVTGenericWindowController> {
public:
    CVTGenericWindowController() = default;
    virtual ~CVTGenericWindowController();
    CVTGenericWindowController(const CVTGenericWindowController&) = delete;
    CVTGenericWindowController& operator=(const CVTGenericWindowController&) = delete;

    // The frame recorder of the window (the main window's window state), held strongly.
    std::shared_ptr<void> window_state;
    std::weak_ptr<CVTManageWindowControllerProtocol> pref_owner;
    std::weak_ptr<CVTWindowGeneratorProtocol> pref_generator;
    std::optional<sigc::connection> observer_close;
    bool modal = false;

    virtual void observe_window_close();
    virtual std::unique_ptr<CVTGenericWindow> make_window(int content_width, int content_height) const;
    virtual std::pair<int, int> default_content_size() const { return {800, 600}; }
    virtual void window_did_load() {}
    virtual std::shared_ptr<ViewController> make_content_view_controller() { return nullptr; }

    CVTGenericWindow* window() const { return window_.get(); }
    const std::shared_ptr<ViewController>& content_view_controller() const { return content_; }

    // Builds the window the way the window service does: content size from the generator's preferred size
    // or the default (a size stored under the frame key wins), the window, owner and generator, the frame
    // recorder when there is a key, the content, the close observer, then window_did_load.
    void load(std::weak_ptr<CVTManageWindowControllerProtocol> owner, std::shared_ptr<ViewController> generator = nullptr,
              std::shared_ptr<CVTWindowGeneratorProtocol> generator_protocol = nullptr,
              const std::optional<std::string>& frame_key = std::nullopt);
    // Puts a controller's view into the window in place of the content.
    void set_content_view_controller(std::shared_ptr<ViewController> controller);
    // Shows the window and waits in a modal loop until dismiss.
    void run_modal();
    // Stops the modal loop first when the window runs modally, then closes the window.
    void dismiss();
    void cancel() { if (window_) window_->close(); }

private:
    std::unique_ptr<CVTGenericWindow> window_;
    std::shared_ptr<ViewController> content_;
    GMainLoop* modal_loop_ = nullptr;
};

// The one way owners open auxiliary windows: a window controller of class C built by load; the caller keeps
// it (its owner-specific step) and shows it. Under X11 the window opens at its stored place and 20 right and
// 50 down from a window of the application that sits exactly there (place_window).
template <class C>
std::shared_ptr<C> make_window_controller(const std::optional<std::string>& frame_key,
                                          std::weak_ptr<CVTManageWindowControllerProtocol> owner,
                                          std::shared_ptr<ViewController> generator = nullptr,
                                          std::shared_ptr<CVTWindowGeneratorProtocol> generator_protocol = nullptr) {
    auto controller = std::make_shared<C>();
    controller->load(std::move(owner), std::move(generator), std::move(generator_protocol), frame_key);
    return controller;
}

}  // namespace vantor
