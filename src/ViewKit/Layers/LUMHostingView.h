#pragma once
#include <giomm/menumodel.h>

#include "Platform/Layers/Geometry.h"

namespace Gtk {
class Widget;
}

namespace vantor {

// What a layer asks of the view that hosts its tree: appearance, scale and live resize.
class LUMHostingView {
public:
    virtual ~LUMHostingView() = default;
    virtual bool is_dark_appearance() const = 0;
    virtual double backing_scale_factor() const = 0;  // 0 when the view is in no window
    virtual bool in_live_resize() const = 0;
    virtual Gtk::Widget* widget() = 0;
    // Height of the hosting view's frame.
    virtual double frame_height() const = 0;
    // Pops a menu up at a point of the hosting view; false when it cannot be shown.
    virtual bool show_menu(const Glib::RefPtr<Gio::MenuModel>& menu, layers::Point at) = 0;
};

}  // namespace vantor
