#pragma once
#include <gtkmm.h>

#include <vector>

#include "Platform/AppKit/ApplicationWindows.h"

namespace vantor {

// The content controller of a composer window. The composer's editor, recipients and saving come with the
// composer; what stands now is what the window queries of the application need: a composer window is one
// whose controller is a CVTComposerViewController, and it registers itself on its window when made. No
// composer window is made yet, so the queries below find none: callers must not take that as "no composer".
class CVTComposerViewController : public WindowContentController {
public:
    explicit CVTComposerViewController(Gtk::Window& window) : window_(window) { set_window_controller(window, this); }
    ~CVTComposerViewController() override {
        if (window_controller_of(window_) == this) set_window_controller(window_, nullptr);
    }
    CVTComposerViewController(const CVTComposerViewController&) = delete;
    CVTComposerViewController& operator=(const CVTComposerViewController&) = delete;

    // False until the composer saves its draft: closing it now would lose what was typed.
    bool close_saving_draft() { return false; }

private:
    Gtk::Window& window_;
};

// The visible composer windows and their controllers, in the application's window order.
inline std::vector<Gtk::Window*> visible_composer_windows(Gtk::Application& application) {
    return visible_windows_with_controller<CVTComposerViewController>(application);
}
inline std::vector<CVTComposerViewController*> visible_composer_controllers(Gtk::Application& application) {
    return visible_controllers<CVTComposerViewController>(application);
}

}  // namespace vantor
