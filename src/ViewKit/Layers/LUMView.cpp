/*
 * Gives layers their view behaviour: appearance, scale, implicit animations and constraints. Scale
 * and appearance come from the hosting view through the weak nsview handle, which add_sub_view and
 * propagate_host_view pass down the tree; without a host they fall back to 2.0 and the desktop's
 * preference. The constraint helpers end in add_and_return, which needs the view to be in its
 * superlayer already if a layout manager is to be installed.
 */
#include "LUMView.h"

#include "Core/Singletons/Log.h"
#include "ViewKit/CVTColorManager.h"

namespace vantor {

using layers::ActionPolicy;
using layers::ConstraintAttribute;

bool current_appearance_is_dark() {
    auto* tracker = CVTColorManager::shared().dark;
    // With no tracker the answer is light.
    return tracker && tracker->is_dark();
}

void LUMView::setup_layer() {
    set_masks_to_bounds(true);
    set_contents_scale(2.0);
}

void LUMHostView::setup_layer() {
    set_autoresizing_mask(layers::autoresize_width_sizable | layers::autoresize_height_sizable);  // 18
    set_masks_to_bounds(true);
    set_contents_scale(2.0);
    disable_implicit_animation = true;  // the flag only; the actions table stays as it is
}

// Removes animations already attached as well as preventing new ones. The assignment replaces the
// whole actions table, so entries set earlier are lost.
void LUMView::disable_implicit_animations() {
    disable_implicit_animation = true;
    remove_all_animations();
    actions = {{"onOrderIn", ActionPolicy::no_action},
               {"onOrderOut", ActionPolicy::no_action},
               {"sublayers", ActionPolicy::no_action},
               {"contents", ActionPolicy::no_action},
               {"bounds", ActionPolicy::no_action}};
}

ActionPolicy LUMView::action_for_key(const std::string& key) {
    auto host = nsview.lock();
    // Live resize changes bounds in quick succession, and implicit animations would lag behind the
    // window edge. A missing host just means that no resize is known.
    if ((host && host->in_live_resize()) || disable_implicit_animation) return ActionPolicy::no_action;
    return Layer::action_for_key(key);
}

bool LUMView::is_dark_mode() const {
    // The host is asked first because it can have an appearance fixed for itself that differs from
    // the desktop's.
    if (auto host = nsview.lock()) return host->is_dark_appearance();
    return current_appearance_is_dark();
}

// The hook runs even when the value is unchanged, so overrides must tolerate repeats. Children are
// not visited; callers walk the tree themselves.
void LUMView::update_dark_mode() {
    dark_mode = is_dark_mode();
    dark_mode_changed();
}

namespace {
// A layer's sublayers count as views only when every one of them is a view.
std::vector<LUMView*> view_children(const layers::Layer& layer) {
    std::vector<LUMView*> views;
    for (auto& child : layer.sublayers()) {
        auto* view = dynamic_cast<LUMView*>(child.get());
        // One plain layer hides its view siblings too: two views beside a text layer give an empty
        // list, so neither is given the host by propagate_host_view or listed by all_sub_views.
        if (!view) return {};
        views.push_back(view);
    }
    return views;
}
}  // namespace

// Lists parents before their children and leaves out this view: with A holding A1 and A2, followed
// by B, the result is A, A1, A2, B.
std::vector<LUMView*> LUMView::all_sub_views() const {
    std::vector<LUMView*> result;
    for (auto* child : view_children(*this)) {
        result.push_back(child);
        auto below = child->all_sub_views();
        result.insert(result.end(), below.begin(), below.end());
    }
    return result;
}

// Covers the descendants only, so the caller sets this view's own nsview first. An expired handle
// leaves the existing ones alone. Each child's subtree is refreshed before the child itself.
void LUMView::propagate_host_view(const std::weak_ptr<LUMHostingView>& view) {
    if (view.expired()) return;
    for (auto* child : view_children(*this)) {
        child->nsview = view;
        child->propagate_host_view(child->nsview);
        child->refresh_scale_and_appearance();
    }
}

double LUMView::host_scale() const {
    auto host = nsview.lock();
    double scale = host ? host->backing_scale_factor() : 0;
    // A missing host and a host reporting zero or less both give 2.0.
    return scale > 0 ? scale : 2.0;
}

void LUMView::refresh_scale_and_appearance() {
    set_contents_scale(host_scale());
    dark_mode = is_dark_mode();
    dark_mode_changed();
}

// The child is refreshed before it is attached, so a new child has no superlayer yet when its
// dark_mode_changed runs. If this view has no host, the child takes the fallbacks and gets the
// host when one is propagated later.
void LUMView::add_sub_view(const LUMViewPtr& child) {
    child->nsview = nsview;
    child->propagate_host_view(child->nsview);
    child->refresh_scale_and_appearance();
    add_sublayer(child);
}

void LUMView::property_did_change(const std::string& key) {
    if (key == "bounds" && registered_bound_listener) bounds_changed();
}

// --- constraints -----------------------------------------------------------------------------------------

void LUMView::ensure_superlayer_layout_manager() {
    // An existing manager is kept whatever its kind. Without a superlayer nothing is installed, so
    // add the view before constraining it.
    if (superlayer() && !superlayer()->layout_manager()) {
        superlayer()->set_layout_manager(std::make_shared<layers::ConstraintLayoutManager>());
    }
}

std::shared_ptr<layers::Constraint> LUMView::constrain_to_superlayer_scaled(ConstraintAttribute attribute, double offset,
                                                                            double scale) {
    // The order of the numbers swaps here: the helper takes offset then scale, Constraint takes
    // scale then offset. constrain_width_to_superlayer(-20, 0.5) therefore builds a constraint
    // with scale 0.5 and offset -20.
    return add_and_return(std::make_shared<layers::Constraint>(attribute, "superlayer", attribute, scale, offset));
}

std::shared_ptr<layers::Constraint> LUMView::constrain_width_to_superlayer(double offset, double scale) {
    return constrain_to_superlayer_scaled(ConstraintAttribute::width, offset, scale);
}

std::shared_ptr<layers::Constraint> LUMView::constrain_height_to_superlayer(double offset, double scale) {
    return constrain_to_superlayer_scaled(ConstraintAttribute::height, offset, scale);
}

std::shared_ptr<layers::Constraint> LUMView::constrain_to_superlayer(ConstraintAttribute attribute, double offset) {
    return add_and_return(std::make_shared<layers::Constraint>(attribute, "superlayer", attribute, 1.0, offset));
}

std::shared_ptr<layers::Constraint> LUMView::constrain_full_width_to_superlayer() {
    return constrain_to_superlayer(ConstraintAttribute::width, 0);
}
std::shared_ptr<layers::Constraint> LUMView::constrain_min_x_to_superlayer(double offset) {
    return constrain_to_superlayer(ConstraintAttribute::min_x, offset);
}
std::shared_ptr<layers::Constraint> LUMView::constrain_mid_x_to_superlayer(double offset) {
    return constrain_to_superlayer(ConstraintAttribute::mid_x, offset);
}
std::shared_ptr<layers::Constraint> LUMView::constrain_mid_y_to_superlayer(double offset) {
    return constrain_to_superlayer(ConstraintAttribute::mid_y, offset);
}
std::shared_ptr<layers::Constraint> LUMView::constrain_max_x_to_superlayer(double inset) {
    // Insets are positive inwards and stored negated: 8 becomes offset -8.
    return constrain_to_superlayer(ConstraintAttribute::max_x, -inset);
}

std::shared_ptr<LUMCAConstraint> LUMView::constrain_min_y_to_superlayer(std::optional<std::string> identifier, double offset) {
    return add_and_return(std::make_shared<LUMCAConstraint>(ConstraintAttribute::min_y, "superlayer", ConstraintAttribute::min_y,
                                                            1.0, offset, std::move(identifier)));
}

// update_constraint works on the stored offset, not the inset, so changing this inset to 12 later
// means passing -12.
std::shared_ptr<LUMCAConstraint> LUMView::constrain_max_y_to_superlayer(std::optional<std::string> identifier, double inset) {
    return add_and_return(std::make_shared<LUMCAConstraint>(ConstraintAttribute::max_y, "superlayer", ConstraintAttribute::max_y,
                                                            1.0, -inset, std::move(identifier)));
}

// The sibling is referred to by the name it has at this moment, so name it before the call. A gap
// of 6 is stored as -6, which keeps this view's right edge left of the sibling.
std::shared_ptr<LUMCAConstraint> LUMView::constrain_max_x_to_min_x_of(const layers::Layer& sibling,
                                                                      std::optional<std::string> identifier, double gap) {
    return add_and_return(std::make_shared<LUMCAConstraint>(ConstraintAttribute::max_x, sibling.name(), ConstraintAttribute::min_x,
                                                            1.0, -gap, std::move(identifier)));
}

std::shared_ptr<layers::Constraint> LUMView::constrain_min_x_to_max_x_of(const layers::Layer& sibling, double gap) {
    return add_and_return(
        std::make_shared<layers::Constraint>(ConstraintAttribute::min_x, sibling.name(), ConstraintAttribute::max_x, 1.0, gap));
}

// The four edges carry no identifier, so update_constraint cannot find them.
void LUMView::constrain_fill_superlayer() {
    constrain_min_y_to_superlayer(std::nullopt, 0);
    constrain_max_y_to_superlayer(std::nullopt, 0);
    constrain_min_x_to_superlayer(0);
    constrain_max_x_to_superlayer(0);
}

// An omitted scale or offset keeps its present value. With a stored scale of 1.0 and offset 10,
// passing only offset 10 returns early, while passing 12 replaces the entry.
void LUMView::update_constraint(const std::string& identifier, std::optional<double> scale, std::optional<double> offset) {
    // A local copy, edited and then handed back whole through set_constraints.
    auto list = constraints();
    for (auto& constraint : list) {
        auto* identified = dynamic_cast<const LUMCAConstraint*>(constraint.get());
        if (identified && identified->ca_identifier && *identified->ca_identifier == identifier) {
            // Setting what is already there moves nothing and draws nothing.
            if (scale.value_or(identified->scale()) == identified->scale() &&
                offset.value_or(identified->offset()) == identified->offset())
                return;
            // The entry is swapped, not edited in place, so a pointer kept from the constrain call
            // still shows the old numbers.
            constraint = identified->copy_with(scale, offset);
            set_constraints(std::move(list));
            return;
        }
    }
    // An unknown identifier changes nothing beyond this log line, and constraints without an
    // identifier never match.
    log_warn("cannot find contraint " + identifier);
}

}  // namespace vantor
