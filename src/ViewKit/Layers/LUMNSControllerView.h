#pragma once
#include <gtkmm.h>

#include <memory>
#include <optional>

#include "ForcedAppearance.h"
#include "LUMEvent.h"
#include "LUMHostingView.h"
#include "Platform/Layers/ui/LayerHostWidget.h"

namespace vantor {

class LUMNSViewController;

// The widget whose layer tree holds the controller's host layer. It turns GTK's input into InputEvents for its
// controller: the legacy controller for buttons, motion, scroll and keys, the motion controller for crossing.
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

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    bool on_legacy_event(GdkEvent* event);
    void deliver(InputEvent& event);
    int click_count_for(const InputEvent& press);

    std::shared_ptr<LUMHostingView> link_;
    ForcedAppearance appearance_;
    bool resizing_ = false;
    int last_width_ = -1, last_height_ = -1;
    std::unique_ptr<Gtk::PopoverMenu> popover_;  // parented to this view, freed with it
    uint32_t last_press_time_ = 0;
    layers::Point last_press_location_;
    int last_click_count_ = 0;
    bool left_button_down_ = false;
    bool in_scroll_gesture_ = false;
};

}  // namespace vantor
