#pragma once
#include <gtkmm.h>

#include <optional>
#include <string>

namespace vantor {

// A small "Waiting..." view with an indeterminate bar; `text` replaces the default words. The bar moves only
// while the view is on screen.
class CVTWaitingViewController {
public:
    explicit CVTWaitingViewController(std::optional<std::string> text = std::nullopt);
    ~CVTWaitingViewController();
    Gtk::Widget& view() { return root_; }
    Gtk::Label& label() { return label_; }

private:
    Gtk::Box root_{Gtk::Orientation::VERTICAL};
    Gtk::ProgressBar bar_;
    Gtk::Label label_;
    sigc::connection pulse_;
};

}  // namespace vantor
