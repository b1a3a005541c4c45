#pragma once
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "ViewKit/Layers/ForcedAppearance.h"

namespace vantor {

// A plain container view whose children are placed by constraints (the pins of ViewExtensions.h).
// GTK's coordinates already grow downwards, so it is "flipped" by nature.
class CVTView : public Gtk::Widget {
public:
    CVTView();
    ~CVTView() override;
    void add_subview(Gtk::Widget& child);
    Glib::RefPtr<Gtk::ConstraintLayout> constraint_layout() const;
};

class CVTControllerViewProtocol {
public:
    virtual ~CVTControllerViewProtocol() = default;
    // The view's appearance changed.
    virtual void view_appearance_did_change() = 0;
};

// The root view of a CVTViewController. Reports appearance changes (the desktop's dark preference, or one
// fixed for this view) to its controller while that lives.
class CVTControllerView : public CVTView {
public:
    CVTControllerView();
    ~CVTControllerView() override;

    std::optional<std::string> name;
    CVTControllerViewProtocol* view_controller = nullptr;  // cleared by the controller when it goes

    bool is_dark_appearance() const;
    void set_forced_appearance(std::optional<bool> dark);

private:
    ForcedAppearance appearance_;
    int token_ = 0;
};

class CVTControllerDrawViewProtocol {
public:
    virtual ~CVTControllerDrawViewProtocol() = default;
    virtual void draw_rect(cairo_t* cr, const Gdk::Rectangle& dirty) = 0;
};

// A controller view whose drawing a delegate does.
class CVTControllerDrawView : public CVTControllerView {
public:
    std::weak_ptr<CVTControllerDrawViewProtocol> draw_delegatex;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

}  // namespace vantor
