#pragma once
#include <giomm/menumodel.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LUMCAConstraint.h"
#include "LUMEvent.h"
#include "LUMHostingView.h"
#include "Platform/Layers/Layer.h"
#include "ViewKit/Access/LUMAccessibleInfo.h"

namespace vantor {

class LUMView;
using LUMViewPtr = std::shared_ptr<LUMView>;

// A layer with the hooks of the view kit: appearance, scale, events, drag, hover, keys and constraints.
// Create views with lum_make<T>(...) so that their set-up runs once the object is complete.
class LUMView : public layers::Layer {
public:
    LUMView() = default;

    bool dark_mode = false;
    bool disable_implicit_animation = false;
    bool my_first_responder = false;
    bool my_is_dragging = false;
    bool my_mouse_is_over = false;
    std::weak_ptr<LUMHostingView> nsview;
    bool registered_bound_listener = false;

    // Set-up chain run by lum_make: each class calls its superclass's initialize, then its own set-up.
    virtual void initialize() { setup_layer(); }

    virtual void setup_layer();
    virtual void disable_implicit_animations();
    virtual void update_dark_mode();
    virtual void dark_mode_changed() {}
    virtual bool is_dark_mode() const;
    virtual std::vector<LUMView*> all_sub_views() const;
    virtual void propagate_host_view(const std::weak_ptr<LUMHostingView>& view);
    virtual void refresh_scale_and_appearance();
    virtual bool accepts_first_responder(const LUMEvent&) { return false; }
    virtual bool accepts_scroll_wheel(const LUMEvent&) { return false; }
    virtual bool accepts_mouse_down(const LUMEvent& event) { return accepts_drag(event); }
    virtual bool accepts_menu(const LUMEvent&) { return false; }
    virtual bool accepts_key_events(const LUMEvent&) { return false; }
    virtual bool accepts_drag(const LUMEvent&) { return false; }
    virtual void begin_drag(const LUMEvent&) { my_is_dragging = true; }
    virtual void end_drag(const LUMEvent&) { my_is_dragging = false; }
    virtual bool accepts_mouse_over(const LUMEvent&) { return false; }
    virtual void scroll_wheel(const LUMEvent&) {}
    virtual void mouse_down(const LUMEvent&) {}
    virtual Glib::RefPtr<Gio::MenuModel> menu_for_event(const LUMEvent&) { return {}; }
    virtual void right_mouse_up(const LUMEvent&) {}
    virtual void mouse_dragged(const LUMEvent&) {}
    virtual void mouse_up(const LUMEvent&) {}
    virtual void mouse_entered(const LUMEvent&) {}
    virtual void mouse_exited(const LUMEvent&) {}
    virtual bool key_down(const LUMEvent&) { return false; }
    virtual void bounds_changed() {}
    // What the view is to a screen reader; none by default (its sublayers are asked instead).
    virtual LUMAccessibleInfo accessible_info() const { return {}; }

    // The layer's answer to an implicit animation: none while the host is resized live or when switched off.
    layers::ActionPolicy action_for_key(const std::string& key) override;

    // Observes the layer's own bounds: bounds_changed runs after each change.
    void register_bounds_listener() { registered_bound_listener = true; }

    // Adds a view to this one: it takes the hosting view, passes it down, and takes the scale and appearance.
    void add_sub_view(const LUMViewPtr& child);

    // Constraint helpers; each installs a constraint layout manager on the superlayer when it has none.
    std::shared_ptr<layers::Constraint> constrain_width_to_superlayer(double offset, double scale);
    std::shared_ptr<layers::Constraint> constrain_height_to_superlayer(double offset, double scale);
    std::shared_ptr<layers::Constraint> constrain_to_superlayer_scaled(layers::ConstraintAttribute attribute, double offset, double scale);
    std::shared_ptr<layers::Constraint> constrain_full_width_to_superlayer();
    std::shared_ptr<layers::Constraint> constrain_min_x_to_superlayer(double offset);
    std::shared_ptr<layers::Constraint> constrain_mid_x_to_superlayer(double offset);
    std::shared_ptr<layers::Constraint> constrain_mid_y_to_superlayer(double offset);
    std::shared_ptr<layers::Constraint> constrain_max_x_to_superlayer(double inset);
    std::shared_ptr<layers::Constraint> constrain_to_superlayer(layers::ConstraintAttribute attribute, double offset);
    std::shared_ptr<LUMCAConstraint> constrain_min_y_to_superlayer(std::optional<std::string> identifier, double offset);
    std::shared_ptr<LUMCAConstraint> constrain_max_y_to_superlayer(std::optional<std::string> identifier, double inset);
    std::shared_ptr<LUMCAConstraint> constrain_max_x_to_min_x_of(const layers::Layer& sibling, std::optional<std::string> identifier,
                                                                 double gap);
    std::shared_ptr<layers::Constraint> constrain_min_x_to_max_x_of(const layers::Layer& sibling, double gap);
    void constrain_fill_superlayer();
    // Replaces the first constraint with the identifier by one with the new scale and/or offset.
    void update_constraint(const std::string& identifier, std::optional<double> scale, std::optional<double> offset);

protected:
    void property_did_change(const std::string& key) override;
    void ensure_superlayer_layout_manager();
    template <class C>
    std::shared_ptr<C> add_and_return(std::shared_ptr<C> constraint) {
        ensure_superlayer_layout_manager();
        add_constraint(constraint);
        return constraint;
    }
    // The scale of the hosting view's window, or 2.0 without one.
    double host_scale() const;
};

// The root layer of a controller's tree.
class LUMHostView : public LUMView {
public:
    void setup_layer() override;
};

// Makes a view and runs its set-up chain.
template <class T, class... Args>
std::shared_ptr<T> lum_make(Args&&... args) {
    auto view = std::make_shared<T>(std::forward<Args>(args)...);
    view->initialize();
    return view;
}

// The appearance for layers that have no hosting view: the desktop's dark preference as the colour manager's
// tracker reports it.
bool current_appearance_is_dark();

}  // namespace vantor
