#pragma once
#include <gtkmm.h>

#include <vector>

#include "Platform/AppKit/ApplicationWindows.h"

namespace vantor {

// The content controller of a composer window. The composer's editor, recipients and saving come with the
// composer; what stands now is what the window queries of the application need: a composer window is one
// whose controller is a CVTComposerViewController.
class CVTComposerViewController : public WindowContentController {};

// The visible composer windows and their controllers, in the application's window order.
inline std::vector<Gtk::Window*> visible_composer_windows(Gtk::Application& application) {
    return visible_windows_with_controller<CVTComposerViewController>(application);
}
inline std::vector<CVTComposerViewController*> visible_composer_controllers(Gtk::Application& application) {
    return visible_controllers<CVTComposerViewController>(application);
}

}  // namespace vantor
