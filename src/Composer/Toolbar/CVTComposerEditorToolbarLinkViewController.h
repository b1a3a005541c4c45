#pragma once
#include <gtkmm.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Localization.h"

namespace vantor {

// Receives the address confirmed in the link sheet.
class CVTComposerEditorToolbarLinkViewControllerProtocol {
public:
    virtual ~CVTComposerEditorToolbarLinkViewControllerProtocol() = default;
    virtual void did_enter_link(const std::string& text) = 0;
};

// The link sheet: one address field with OK (Return) and Cancel (Escape), shown as a modal sheet of the
// composer window. OK closes the sheet and hands the address over 400 ms later; an address the page may not
// link (see link_address) keeps the sheet open with the reason under the field.
class CVTComposerEditorToolbarLinkViewController : public std::enable_shared_from_this<CVTComposerEditorToolbarLinkViewController> {
public:
    static constexpr int preferred_width = 400;
    static constexpr int preferred_height = 100;
    static constexpr std::chrono::milliseconds hand_over_delay{400};

    std::weak_ptr<CVTComposerEditorToolbarLinkViewControllerProtocol> composer_toolbar_link_delegatex;
    std::optional<std::string> anchor_href;

    // Builds the sheet and shows it over the parent (application-modal without one).
    void present(Gtk::Window* parent);
    void done_link();
    void cancel_link();

    Gtk::Window& sheet() { return window_; }
    Gtk::Entry& link_field() { return link_field_; }
    Gtk::Label& message_label() { return message_; }
    Gtk::Button& ok_button() { return ok_; }
    Gtk::Button& cancel_button() { return cancel_; }

private:
    void dismiss();
    Gtk::Window window_;
    Gtk::Entry link_field_;
    Gtk::Label message_;
    Gtk::Button ok_{_("OK")}, cancel_{_("Cancel")};
    std::shared_ptr<CVTComposerEditorToolbarLinkViewController> self_;  // the sheet keeps itself until the hand-over
};

}  // namespace vantor
