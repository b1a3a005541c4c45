#pragma once
#include <memory>

#include "ViewKit/Base/CVTGenericWindowController.h"

namespace vantor {

class CVTComposerViewController;

// A composer window: 800 × 800 where the screen has room (its fields and toolbar stay on top and the body
// shrinks down to the base window's minimum), untitled until its message names it. Its close button and
// Ctrl+W ask the composer controller, which closes it for real once closing is settled.
class CVTComposerWindow : public CVTGenericWindow {
public:
    using CVTGenericWindow::CVTGenericWindow;
};

class CVTComposerWindowController : public CVTGenericWindowController {
public:
    ~CVTComposerWindowController() override;

    std::unique_ptr<CVTGenericWindow> make_window(int content_width, int content_height) const override;
    std::pair<int, int> default_content_size() const override { return {800, 800}; }
    std::shared_ptr<ViewController> make_content_view_controller() override;
    void observe_window_close() override;
    void window_did_load() override;

    std::shared_ptr<CVTComposerViewController> composer_view_controller() const;
    // Closes the window for real (true), in a later turn of the main queue; false does nothing.
    void finish_close(bool close);

private:
    bool finishing_ = false;
    std::optional<sigc::connection> close_gate_;
};

}  // namespace vantor
