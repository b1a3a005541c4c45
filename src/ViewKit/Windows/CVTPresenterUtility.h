#pragma once
#include <functional>
#include <memory>
#include <string>

namespace vantor {

class CVTViewController;
class CVTGenericWindowController;

// Puts a view controller on screen in a small window of its own or as a sheet over a parent, now or one
// second later, takes it away again, and opens links in the browser.
class CVTPresenterUtility {
public:
    using Completion = std::function<void()>;

    // With a parent: a sheet (a modal window attached to the parent's window), whatever `modal` says. Without:
    // a window of its own, run modally (this returns when it is dismissed) when `modal`.
    static void present(const std::shared_ptr<CVTViewController>& parent,
                        const std::shared_ptr<CVTViewController>& controller, bool modal);
    static void present_after_delay(std::shared_ptr<CVTViewController> controller,
                                    std::shared_ptr<CVTViewController> parent, bool modal);
    // Closes the presenter window that holds the controller (ending its modal run) and calls the completion.
    // A controller no presenter window holds is logged and its sheet, if any, closed; no completion then.
    static void dismiss(const std::shared_ptr<CVTViewController>& controller, Completion completion = nullptr);
    static void dismiss_after_delay(std::shared_ptr<CVTViewController> controller, Completion completion = nullptr);
    // Opens the link in the default browser; with "pref_open_link_in_bg" at 1 the browser is not asked to
    // come to the front. False when the desktop could not open it.
    static bool open_url(const std::string& url);

    // The presenter windows still open (for the window manager's owner and tests).
    static size_t open_window_count();
};

}  // namespace vantor
