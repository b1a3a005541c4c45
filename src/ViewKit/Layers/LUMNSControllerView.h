#pragma once
#include <gtkmm.h>

#include <memory>
#include <optional>

#include "ForcedAppearance.h"
#include "ViewKit/Access/DrawnAccessibles.h"
#include "LUMEvent.h"
#include "LUMHostingView.h"
#include "Platform/Layers/ui/LayerHostWidget.h"

namespace vantor {

class LUMNSViewController;

// A finger on a touchscreen as GDK reports it: the phase of its sequence, where (in the view), when and with
// which modifiers.
struct TouchPoint {
    enum class Phase { begin, update, end, cancel };
    Phase phase = Phase::begin;
    layers::Point location;
    uint32_t time = 0;
    GdkModifierType modifiers = GdkModifierType(0);
    GdkEvent* gdk_event = nullptr;  // the event it came from, when there is one
};

// The widget whose layer tree holds the controller's host layer. It turns GTK's input into InputEvents for its
// controller: the legacy controller for buttons, motion, scroll, touches and keys, the motion controller for
// crossing.
class LUMNSControllerView : public layers::LayerHostWidget {
public:
    LUMNSControllerView();
    ~LUMNSControllerView() override;

    LUMNSViewController* controller = nullptr;  // cleared by the controller when it goes

    // What layers hold: a weak handle that expires with the widget.
    std::weak_ptr<LUMHostingView> hosting_view() const { return link_; }

    // An appearance fixed for this view (the gallery shows both side by side); none follows the desktop.
    void set_forced_appearance(std::optional<bool> dark);
    bool is_dark_appearance() const;
    bool in_live_resize() const { return resizing_; }
    bool show_menu(const Glib::RefPtr<Gio::MenuModel>& menu, layers::Point at);

    // The point of a GDK event in this widget's coordinates.
    layers::Point event_location(GdkEvent* event) const;

    // The finger that stands for the pointer acts as the primary button: a tap clicks, a drag drags (a row's
    // sideways drag swipes). A cancelled touch ends where it began, so nothing it dragged acts.
    bool touch(const TouchPoint& point);

    // The drawn views that screen readers see, as child widgets.
    DrawnAccessibles& accessibles() { return accessibles_; }

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void frame_made() override;

private:
    bool on_legacy_event(GdkEvent* event);
    void deliver(InputEvent& event);
    int click_count_for(const InputEvent& press);
    void primary_down(InputEvent& event);

    std::shared_ptr<LUMHostingView> link_;
    ForcedAppearance appearance_;
    bool resizing_ = false;
    int last_width_ = -1, last_height_ = -1;
    DrawnAccessibles accessibles_{*this};
    std::unique_ptr<Gtk::PopoverMenu> popover_;  // parented to this view, freed with it
    uint32_t last_press_time_ = 0;
    layers::Point last_press_location_;
    int last_click_count_ = 0;
    bool left_button_down_ = false;
    bool touch_down_ = false;  // the primary button is a finger's
    bool in_scroll_gesture_ = false;
};

}  // namespace vantor
