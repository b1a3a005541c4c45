#pragma once
#include <gtkmm.h>

#include <optional>
#include <string>

#include "ViewKit/Base/CVTViewController.h"

namespace vantor {

// A small "Waiting..." view with an indeterminate bar, shown through the presenter while something slow runs;
// `text` replaces the default words. The bar moves only while the view is on screen.
class CVTWaitingViewController : public CVTViewController {
public:
    explicit CVTWaitingViewController(std::optional<std::string> text = std::nullopt);
    ~CVTWaitingViewController() override;

    std::optional<std::string> text;
    Gtk::Label* label() { return label_; }
    Gtk::ProgressBar* progress() { return bar_; }

protected:
    void view_did_load() override;

private:
    Gtk::ProgressBar* bar_ = nullptr;
    Gtk::Label* label_ = nullptr;
    sigc::connection pulse_;
};

}  // namespace vantor
