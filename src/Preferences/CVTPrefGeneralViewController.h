#pragma once
#include <memory>
#include <vector>

#include "CVTPrefControls.h"
#include "Core/Errors/CVTError.h"

namespace vantor {

// The General pane: the new-mail sound, links in the background and when a selected thread is marked read.
class CVTPrefGeneralViewController : public CVTViewController {
public:
    CVTPrefGeneralViewController();
    virtual void build_rows();
    virtual std::vector<CVTPrefMenuItem> mark_as_read_menu() const;
    void mark_as_read_menu_action(const CVTPrefMenuItem& item);

protected:
    void setup_view() override;
};

// The Advanced pane: remote images, the senders, avatars, Reply All, Send and Archive, and Reset Icons.
class CVTPrefAdvancedViewController : public CVTViewController,
                                      public std::enable_shared_from_this<CVTPrefAdvancedViewController> {
public:
    CVTPrefAdvancedViewController();
    virtual void build_rows();
    void reset_icons();
    void reset_icons_done(const std::optional<CVTError>& error);
    Gtk::Button* reset_button() const { return reset_; }

protected:
    void setup_view() override;
    Gtk::Button* reset_ = nullptr;
};

// The Aliases pane: reachable by its identifier only, and empty.
class CVTPrefAliasViewController : public CVTViewController {
public:
    CVTPrefAliasViewController() {
        preferred_width = 500;
        preferred_height = 400;
    }

protected:
    void setup_view() override { view().set_size_request(preferred_width, preferred_height); }
};

// Stacks rows under one another: each as wide as the pane and as high as its tallest control (at least 20),
// its top `gap` below the previous one's bottom (the first's below the pane's top). Returns the row's height.
double stack_pref_row(CVTViewController& pane, const std::shared_ptr<CVTViewController>& row, Gtk::Widget* above,
                    double gap);

}  // namespace vantor
