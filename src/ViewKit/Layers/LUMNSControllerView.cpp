/*
 * Hosts a layer tree in a GTK widget and turns GTK's events into InputEvents for a controller. A
 * legacy controller brings buttons, touches, motion, scrolling and keys, a motion controller
 * brings enter and leave. Pointer and scroll events go through deliver, which picks the
 * controller's method; keys go to the controller directly. Mouse and touch share
 * left_button_down_, touch_down_ and the last press, so while one holds the primary button the
 * other is held off.
 */
#include "LUMNSControllerView.h"

#include "LUMNSViewController.h"
#include "ViewKit/Access/AccessibleWidget.h"

namespace vantor {

namespace {

// The hosting view as its layers see it; expires with the widget.
class HostingLink : public LUMHostingView {
public:
    explicit HostingLink(LUMNSControllerView& view) : view_(view) {}
    bool is_dark_appearance() const override { return view_.is_dark_appearance(); }
    double backing_scale_factor() const override { return view_.get_native() ? view_.get_scale_factor() : 0; }
    bool in_live_resize() const override { return view_.in_live_resize(); }
    Gtk::Widget* widget() override { return &view_; }
    double frame_height() const override { return view_.get_height(); }
    bool show_menu(const Glib::RefPtr<Gio::MenuModel>& menu, layers::Point at) override { return view_.show_menu(menu, at); }

private:
    LUMNSControllerView& view_;
};

// GTK's themes ring only their own widgets: a layer view reached by the keyboard gets the ring its buttons
// and lists have, drawn over its layers.
constexpr const char* focus_ring_css = R"css(
.layer-view:focus:focus-visible { outline: 2px solid alpha(@theme_selected_bg_color, 0.5); outline-offset: -2px; }
)css";

// Each view gets the CSS class, but the style sheet is added once per display: the data key set at
// the end marks a display that has it.
void add_focus_ring_style(Gtk::Widget& view) {
    view.add_css_class("layer-view");
    auto display = Gdk::Display::get_default();
    if (!display || display->get_data("vantor-layer-focus-ring")) return;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(focus_ring_css);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    display->set_data("vantor-layer-focus-ring", GINT_TO_POINTER(1));
}

}  // namespace

LUMNSControllerView::LUMNSControllerView() : link_(std::make_shared<HostingLink>(*this)) {
    accessible::set_role(*this, GTK_ACCESSIBLE_ROLE_GROUP);
    set_focusable(true);
    add_focus_ring_style(*this);
    set_hexpand(true);
    set_vexpand(true);
    // gtkmm 4.8 wraps no legacy controller: the C one, owned by the widget once added.
    GtkEventController* legacy = gtk_event_controller_legacy_new();
    // The plus sign turns the capture-free lambda into a plain function pointer, so the view
    // travels as the user data. Returning true stops the event from going on to other handlers.
    g_signal_connect(legacy, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer self) -> gboolean {
                         return static_cast<LUMNSControllerView*>(self)->on_legacy_event(event);
                     }),
                     this);
    gtk_widget_add_controller(GTK_WIDGET(gobj()), legacy);
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double x, double y) {
        InputEvent event;
        event.type = InputEvent::Type::mouse_entered;
        event.location = {x, y};
        deliver(event);
    });
    motion->signal_leave().connect([this] {
        InputEvent event;
        event.type = InputEvent::Type::mouse_exited;
        deliver(event);
    });
    add_controller(motion);
    // A view its parent disposes is finalised before its destructor runs: its menu must leave first.
    signal_destroy().connect([this] {
        accessibles_.clear();
        if (popover_) popover_->unparent();
        popover_.reset();
    });
}

LUMNSControllerView::~LUMNSControllerView() {
    accessibles_.clear();
    if (popover_) popover_->unparent();
    popover_.reset();
}

void LUMNSControllerView::set_forced_appearance(std::optional<bool> dark) {
    // Stored first, so that whatever asks is_dark_appearance during appearance_changed gets the
    // new value. An empty optional goes back to the desktop's appearance.
    appearance_.force(dark);
    if (controller) controller->appearance_changed();
}

bool LUMNSControllerView::is_dark_appearance() const { return appearance_.is_dark(); }

void LUMNSControllerView::size_allocate_vfunc(int width, int height, int baseline) {
    // GTK has no live-resize phase: a size change counts as one while it is applied.
    resizing_ = last_width_ >= 0 && (width != last_width_ || height != last_height_);
    last_width_ = width;
    last_height_ = height;
    layers::LayerHostWidget::size_allocate_vfunc(width, height, baseline);
    resizing_ = false;
    accessibles_.allocate();
    // A widget that parents a popover itself must call this in its allocation, so the menu is
    // placed again when the view's size changes.
    if (popover_) popover_->present();
}

void LUMNSControllerView::frame_made() {
    if (root_layer()) accessibles_.schedule(root_layer());
}

// Refuses an empty menu and a view that is in no window. The popover is made on the first call and
// kept; later calls swap its model and point. The result tells deliver whether a menu is up.
bool LUMNSControllerView::show_menu(const Glib::RefPtr<Gio::MenuModel>& menu, layers::Point at) {
    if (!menu || !get_native()) return false;
    if (!popover_) {
        popover_ = std::make_unique<Gtk::PopoverMenu>();
        popover_->set_parent(*this);
        popover_->set_has_arrow(false);
    }
    popover_->set_menu_model(menu);
    popover_->set_pointing_to(Gdk::Rectangle(int(at.x), int(at.y), 1, 1));
    popover_->popup();
    return true;
}

// Takes a position from the surface to this view: the native's surface transform is subtracted,
// then the rest is translated from the native widget to the view. With a surface x of 150, a
// transform of 20 and the view 30 into the window, x becomes 150 - 20 - 30 = 100.
layers::Point LUMNSControllerView::event_location(GdkEvent* event) const {
    double x = 0, y = 0;
    GtkNative* native = gtk_widget_get_native(const_cast<GtkWidget*>(gobj()));
    if (!gdk_event_get_position(event, &x, &y)) {
        // A wheel notch comes without a position under X11: it lands where the pointer is, not at the top left
        // (where a bar over the list would take it).
        GdkSeat* seat = gdk_event_get_seat(event);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
        if (!pointer || !surface || !gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr)) return {};
    }
    if (!native) return {x, y};
    double nx = 0, ny = 0;
    gtk_native_get_surface_transform(native, &nx, &ny);
    double wx = 0, wy = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(native), const_cast<GtkWidget*>(gobj()), x - nx, y - ny, &wx, &wy);
    return {wx, wy};
}

// Compares each press with the one before, not with the first of the series: it must be within the
// double-click time and less than 5 away on both axes. With an interval of 400, presses in one
// spot at 1000, 1300 and 1600 ms count 1, 2, 3, and one at 2100 starts again at 1.
int LUMNSControllerView::click_count_for(const InputEvent& press) {
    int interval = 400;
    if (auto settings = get_settings()) interval = settings->property_gtk_double_click_time().get_value();
    bool near = std::abs(press.location.x - last_press_location_.x) < 5 && std::abs(press.location.y - last_press_location_.y) < 5;
    last_click_count_ = (last_click_count_ > 0 && near && press.time - last_press_time_ <= uint32_t(interval)) ? last_click_count_ + 1 : 1;
    last_press_time_ = press.time;
    last_press_location_ = press.location;
    return last_click_count_;
}

// Returns true when the event is used up and false to leave it to GTK. Cases that break out of the
// switch are delivered and count as used, whatever the controller does with them.
bool LUMNSControllerView::on_legacy_event(GdkEvent* gdk) {
    if (!controller) return false;
    InputEvent event;
    event.gdk_event = gdk;
    event.time = gdk_event_get_time(gdk);
    event.modifiers = gdk_event_get_modifier_state(gdk);
    event.location = event_location(gdk);
    switch (gdk_event_get_event_type(gdk)) {
        case GDK_BUTTON_PRESS: {
            event.button = gdk_button_event_get_button(gdk);
            if (event.button == GDK_BUTTON_PRIMARY) {
                if (touch_down_) return true;  // the finger holds the primary button
                primary_down(event);
            } else if (event.button == GDK_BUTTON_SECONDARY) {
                event.type = InputEvent::Type::right_mouse_down;
            } else {
                return false;
            }
            break;
        }
        case GDK_BUTTON_RELEASE:
            event.button = gdk_button_event_get_button(gdk);
            if (event.button == GDK_BUTTON_PRIMARY) {
                if (touch_down_) return true;
                left_button_down_ = false;
                event.type = InputEvent::Type::mouse_up;
                // A release repeats the count of its press, so both halves of a double click carry
                // 2.
                event.click_count = last_click_count_;
            } else if (event.button == GDK_BUTTON_SECONDARY) {
                event.type = InputEvent::Type::right_mouse_up;
            } else {
                return false;
            }
            break;
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
        case GDK_TOUCH_END:
        case GDK_TOUCH_CANCEL: {
            // Further fingers have no pointer to stand for: the layers know one primary button.
            if (!gdk_touch_event_get_emulating_pointer(gdk)) return false;
            using P = TouchPoint::Phase;
            auto type = gdk_event_get_event_type(gdk);
            P phase = type == GDK_TOUCH_BEGIN ? P::begin : type == GDK_TOUCH_UPDATE ? P::update : type == GDK_TOUCH_END ? P::end : P::cancel;
            return touch({phase, event.location, event.time, event.modifiers, gdk});
        }
        case GDK_MOTION_NOTIFY:
            if (touch_down_) return true;  // a pointer moving while a finger is down drags nothing
            event.type = left_button_down_ ? InputEvent::Type::mouse_dragged : InputEvent::Type::mouse_moved;
            break;
        case GDK_SCROLL: {
            event.type = InputEvent::Type::scroll_wheel;
            auto direction = gdk_scroll_event_get_direction(gdk);
            if (direction == GDK_SCROLL_SMOOTH) {
                gdk_scroll_event_get_deltas(gdk, &event.scroll_dx, &event.scroll_dy);
                event.precise_scroll = true;
                event.scroll_in_pixels = gdk_scroll_event_get_unit(gdk) == GDK_SCROLL_UNIT_SURFACE;
                // A touchpad's scroll sequence becomes a gesture with phases; its last event is the stop.
                GdkDevice* device = gdk_event_get_device(gdk);
                if (device && gdk_device_get_source(device) == GDK_SOURCE_TOUCHPAD) {
                    // The first event of a gesture is its beginning, so three deltas and a stop
                    // give the phases 1, 4, 4, 8. Smooth scrolling from other devices keeps
                    // phase_none.
                    if (gdk_scroll_event_is_stop(gdk)) {
                        event.scroll_phase = InputEvent::phase_ended;
                        in_scroll_gesture_ = false;
                    } else {
                        event.scroll_phase = in_scroll_gesture_ ? InputEvent::phase_changed : InputEvent::phase_began;
                        in_scroll_gesture_ = true;
                    }
                }
            } else {
                // A wheel notch is a step of one: up is -1 and down is 1, left is -1 and right is
                // 1. precise_scroll stays false, which tells these steps from smooth deltas.
                event.scroll_dy = direction == GDK_SCROLL_UP ? -1 : direction == GDK_SCROLL_DOWN ? 1 : 0;
                event.scroll_dx = direction == GDK_SCROLL_LEFT ? -1 : direction == GDK_SCROLL_RIGHT ? 1 : 0;
            }
            break;
        }
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE: {
            bool press = gdk_event_get_event_type(gdk) == GDK_KEY_PRESS;
            event.keyval = gdk_key_event_get_keyval(gdk);
            bool modifier = gdk_key_event_is_modifier(gdk);
            event.type = modifier ? InputEvent::Type::flags_changed : press ? InputEvent::Type::key_down : InputEvent::Type::key_up;
            if (modifier) {
                controller->flags_changed(event);
                return false;  // modifiers reach no layer and do not stop GTK's own handling
            }
            // The controller's own answer is returned, so a key it does not take goes on to GTK's
            // handling.
            return press ? controller->key_down(event) : controller->key_up(event);
        }
        default:
            return false;
    }
    deliver(event);
    return true;
}

// Shared by the mouse and the first finger. Location and time must already be filled in, as
// click_count_for compares them with the last press and then stores them.
void LUMNSControllerView::primary_down(InputEvent& event) {
    grab_focus();
    left_button_down_ = true;
    event.type = InputEvent::Type::mouse_down;
    event.click_count = click_count_for(event);
}

// Lets a finger play the mouse: begin, update and end become down, dragged and up. A begin while
// the mouse holds the button returns false; the later phases of that refused sequence find no
// finger down and are swallowed with true.
bool LUMNSControllerView::touch(const TouchPoint& point) {
    if (!controller) return false;
    using P = TouchPoint::Phase;
    // A finger that lands while the mouse holds the button, or moves after its sequence ended, changes nothing.
    if (point.phase == P::begin ? left_button_down_ : !touch_down_) return point.phase != P::begin;
    InputEvent event;
    event.gdk_event = point.gdk_event;
    event.time = point.time;
    event.modifiers = point.modifiers;
    event.location = point.location;
    switch (point.phase) {
        case P::begin:
            touch_down_ = true;
            primary_down(event);
            break;
        case P::update:
            event.type = InputEvent::Type::mouse_dragged;
            break;
        case P::end:
        case P::cancel:
            touch_down_ = left_button_down_ = false;
            event.type = InputEvent::Type::mouse_up;
            event.click_count = last_click_count_;
            // A cancelled touch is still sent as a release, so the pressed layer is not left
            // waiting for one, but at the place of the press instead of where the finger was.
            if (point.phase == P::cancel) event.location = last_press_location_;
            break;
    }
    deliver(event);
    return true;
}

// Sends an event to the controller method for its type. Keys and modifier changes do not come this
// way, so the default case has nothing to pass on.
void LUMNSControllerView::deliver(InputEvent& event) {
    if (!controller) return;
    using T = InputEvent::Type;
    switch (event.type) {
        case T::mouse_down: controller->mouse_down(event); break;
        case T::mouse_up: controller->mouse_up(event); break;
        case T::mouse_dragged: controller->mouse_dragged(event); break;
        case T::right_mouse_down: {
            controller->right_mouse_down(event);
            // The release is made up only when a menu was shown; if show_menu fails, the button's
            // own release can still arrive through on_legacy_event. The controller is tested again
            // after those calls, before it is used once more.
            if (auto menu = controller->menu_for_event(event); menu && show_menu(menu, event.location) && controller) {
                // The shown menu takes the pointer, so the button's release never comes here: the layer that
                // took the press gets its release now.
                InputEvent release = event;
                release.type = T::right_mouse_up;
                release.gdk_event = nullptr;
                controller->right_mouse_up(release);
            }
            break;
        }
        case T::right_mouse_up: controller->right_mouse_up(event); break;
        case T::mouse_moved: controller->mouse_moved(event); break;
        case T::mouse_entered: controller->mouse_entered(event); break;
        case T::mouse_exited: controller->mouse_exited(event); break;
        case T::scroll_wheel: controller->scroll_wheel(event); break;
        default: break;
    }
}

}  // namespace vantor
