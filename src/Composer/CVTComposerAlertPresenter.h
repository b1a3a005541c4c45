#pragma once
#include "Drafts/Alerts/CVTDraftAlert.h"

namespace Gtk {
class Window;
}

namespace vantor {

// The drafts' alerts as GtkMessageDialogs with warning style: a sheet on the given window, or
// application-modal without one. The dialog answers through its response, on the main loop.
class CVTComposerAlertPresenter : public CVTDraftAlertPresenter {
public:
    explicit CVTComposerAlertPresenter(Gtk::Window* parent = nullptr) : parent_(parent) {}
    void present(const CVTDraftAlert& alert, std::function<void(int)> answer) override;

private:
    Gtk::Window* parent_;
};

}  // namespace vantor
