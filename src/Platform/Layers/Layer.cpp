/*
 * Keeps a tree of layers whose setters change a model state at once, while animations alter just
 * what presentation computes for a given time. A changed animatable value may start an implicit
 * animation, then marks the path to the root dirty and notifies the root's on_tree_changed. Layout
 * requests also travel up as flags, which layout_if_needed follows down again; display_if_needed
 * redraws the backing stores that need it. advance_animations retires finished animations and runs
 * their callbacks. It finds animated layers through one set shared by the trees, so that set must
 * match the layers' own lists.
 */
#include "Layer.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "Platform/Foundation/SharedObjects.h"
#include "Transaction.h"

namespace vantor::layers {

namespace {

// The layers with animations running (main thread).
struct AnimatingLayers {
    // Raw pointers that own nothing: a layer leaves the set when its last animation goes, and at
    // the latest in its destructor.
    std::unordered_set<Layer*> layers;
};

std::unordered_set<Layer*>& animating_layers() { return shared_object<AnimatingLayers>().layers; }

// Whether the host of root advances the layer's animations: those of its own tree, and those of a tree no
// host shows (a layer taken out of its tree still finishes its animations, and their completions run).
bool advanced_with(const Layer* layer, const Layer& root) {
    while (layer->superlayer()) layer = layer->superlayer();
    return layer == &root || !layer->tree_is_live();
}

}  // namespace

// An empty result also tells add_animation that the key cannot be animated.
std::optional<LayerValue> AnimatableState::value(const std::string& key) const {
    if (key == "bounds") return bounds;
    if (key == "position") return position;
    if (key == "opacity") return opacity;
    if (key == "backgroundColor") return background_color;
    if (key == "borderColor") return border_color;
    if (key == "borderWidth") return border_width;
    if (key == "cornerRadius") return corner_radius;
    if (key == "shadowOpacity") return shadow_opacity;
    if (key == "shadowRadius") return shadow_radius;
    if (key == "shadowOffset") return shadow_offset;
    if (key == "sublayerTransform") return sublayer_transform;
    return std::nullopt;
}

// The value must hold the field's own type. A Point for "opacity" returns false and leaves the
// state as it was.
bool AnimatableState::set_value(const std::string& key, const LayerValue& value) {
    auto assign = [&](auto& field) {
        using T = std::decay_t<decltype(field)>;
        if (auto* v = std::get_if<T>(&value)) {
            field = *v;
            return true;
        }
        return false;
    };
    if (key == "bounds") return assign(bounds);
    if (key == "position") return assign(position);
    if (key == "opacity") return assign(opacity);
    // The field is an optional colour, so both a plain Color and an optional one, which may be
    // empty, are accepted.
    if (key == "backgroundColor") {
        if (auto* c = std::get_if<Color>(&value)) {
            background_color = *c;
            return true;
        }
        return assign(background_color);
    }
    if (key == "borderColor") return assign(border_color);
    if (key == "borderWidth") return assign(border_width);
    if (key == "cornerRadius") return assign(corner_radius);
    if (key == "shadowOpacity") return assign(shadow_opacity);
    if (key == "shadowRadius") return assign(shadow_radius);
    if (key == "shadowOffset") return assign(shadow_offset);
    if (key == "sublayerTransform") return assign(sublayer_transform);
    return false;
}

Layer::Layer() = default;

Layer::~Layer() {
    animating_layers().erase(this);
    // Groups count their pending animations, so they must hear of these too; did_stop is not
    // called here.
    for (auto& [key, animation] : animations_) {
        for (auto& group : animation.groups) group->animation_stopped();
    }
    // A child held elsewhere can outlive this layer and must not keep a dangling superlayer
    // pointer.
    for (auto& child : sublayers_) child->superlayer_ = nullptr;
}

// --- change tracking -------------------------------------------------------------------------------------

void Layer::mark_changed() {
    // render_dirty_ concerns this layer alone; subtree_dirty_ marks the path from here to the
    // root.
    render_dirty_ = true;
    Layer* layer = this;
    // The walk does not stop at a dirty ancestor: a subtree that became dirty while detached can
    // hang under a clean root.
    while (true) {
        bool was_dirty = layer->subtree_dirty_;
        layer->subtree_dirty_ = true;
        if (!layer->superlayer_) {
            // Called just when the root turns from clean to dirty, so a burst of changes gives one
            // notification until the flag is cleared.
            if (!was_dirty && layer->on_tree_changed) layer->on_tree_changed();
            return;
        }
        layer = layer->superlayer_;
    }
}

template <class T>
void Layer::set_animatable(const char* key, T AnimatableState::*field, const T& value) {
    if (model_.*field == value) return;
    // Must come before the write, because the animation takes its start from the value shown now.
    // For opacity going from 1 to 0, from is captured as 1, and the absent to reads 0 from the
    // model afterwards. Called after the write, both ends would be 0.
    will_change(key);
    model_.*field = value;
    mark_changed();
    property_did_change(key);
}

void Layer::will_change(const std::string& key) {
    // A tree that is not live changes without animating.
    if (Transaction::disable_actions() || !tree_is_live()) return;
    if (action_for_key(key) == ActionPolicy::no_action) return;
    Animation animation;
    animation.key_path = key;
    animation.duration = Transaction::animation_duration();
    animation.timing = Transaction::animation_timing_function();
    if (animation.duration <= 0) return;
    // Using the property name as key makes a new change replace the running implicit animation of
    // the same property.
    add_animation(std::move(animation), key);
}

ActionPolicy Layer::action_for_key(const std::string& key) {
    // The first entry for a key wins.
    for (auto& [name, policy] : actions) {
        if (name == key) return policy;
    }
    return ActionPolicy::default_action;
}

bool Layer::tree_is_live() const {
    const Layer* layer = this;
    while (layer->superlayer_) layer = layer->superlayer_;
    // The root's flag alone counts, so moving a subtree under another root changes the answer for
    // its layers.
    return layer->live_;
}

// --- geometry --------------------------------------------------------------------------------------------

void Layer::set_bounds(const Rect& bounds) {
    Size old_size = model_.bounds.size;
    set_animatable("bounds", &AnimatableState::bounds, bounds);
    // A change of the bounds origin alone shifts the content's coordinates but resizes no sublayer
    // and asks for no layout.
    if (old_size != bounds.size) bounds_size_changed(old_size);
}

void Layer::bounds_size_changed(Size old_size) {
    // Autoresizing runs at once, while the layout requested below comes later and can override its
    // result.
    for (auto& child : sublayers_) child->resize_with_old_superlayer_size(old_size, model_.bounds.size);
    set_needs_layout();
    if (needs_display_on_bounds_change_) set_needs_display();
    superlayer_layout_invalidated();
}

void Layer::set_position(Point position) {
    // set_animatable does not tell whether anything changed, so the test is made here to spare the
    // superlayer a needless layout.
    if (model_.position == position) return;
    set_animatable("position", &AnimatableState::position, position);
    superlayer_layout_invalidated();
}

Rect Layer::frame() const {
    // Position is where the anchor point lies in the superlayer. Position (50, 50), anchor (0.5,
    // 0.5) and size 20 by 10 give the origin (40, 45).
    const auto& b = model_.bounds;
    return {model_.position.x - anchor_point_.x * b.size.width, model_.position.y - anchor_point_.y * b.size.height,
            b.size.width, b.size.height};
}

void Layer::set_frame(const Rect& frame) {
    // The inverse of frame(). The bounds origin is kept, so a shifted content origin survives a
    // move or resize.
    set_bounds({model_.bounds.origin, frame.size});
    set_position({frame.origin.x + anchor_point_.x * frame.size.width, frame.origin.y + anchor_point_.y * frame.size.height});
}

void Layer::set_z_position(double z) {
    if (z_position_ == z) return;
    z_position_ = z;
    mark_changed();
}

void Layer::set_sublayer_transform(const Transform& transform) {
    set_animatable("sublayerTransform", &AnimatableState::sublayer_transform, transform);
}

void Layer::resize_with_old_superlayer_size(Size old_size, Size new_size) {
    if (!autoresizing_mask_) return;
    Rect f = frame();
    // Per axis, the change is shared equally among the flexible parts (leading margin, size, trailing margin).
    auto resize_axis = [](double delta, bool lead, bool size, bool trail, double& origin, double& length) {
        // A width growing by 30 with a flexible leading margin and size moves the origin by 15 and
        // adds 15 to the length. With the trailing margin flexible too, each part gets 10; the
        // trailing share needs no step, as it is the space left over.
        int parts = int(lead) + int(size) + int(trail);
        if (parts == 0 || delta == 0) return;
        double share = delta / parts;
        if (lead) origin += share;
        if (size) length = std::max(0.0, length + share);
    };
    unsigned m = autoresizing_mask_;
    resize_axis(new_size.width - old_size.width, m & autoresize_min_x_margin, m & autoresize_width_sizable,
                m & autoresize_max_x_margin, f.origin.x, f.size.width);
    resize_axis(new_size.height - old_size.height, m & autoresize_min_y_margin, m & autoresize_height_sizable,
                m & autoresize_max_y_margin, f.origin.y, f.size.height);
    set_frame(f);
}

// --- appearance ------------------------------------------------------------------------------------------

void Layer::set_hidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    mark_changed();
    property_did_change("hidden");
}

void Layer::set_opacity(double opacity) {
    // Clamped before the comparison, so setting 1.5 on a fully opaque layer is no change and
    // starts no animation.
    set_animatable("opacity", &AnimatableState::opacity, std::clamp(opacity, 0.0, 1.0));
}
void Layer::set_background_color(std::optional<Color> color) {
    set_animatable("backgroundColor", &AnimatableState::background_color, color);
}
void Layer::set_border_color(Color color) { set_animatable("borderColor", &AnimatableState::border_color, color); }
void Layer::set_border_width(double width) { set_animatable("borderWidth", &AnimatableState::border_width, width); }
void Layer::set_corner_radius(double radius) { set_animatable("cornerRadius", &AnimatableState::corner_radius, radius); }
void Layer::set_shadow_opacity(double opacity) {
    set_animatable("shadowOpacity", &AnimatableState::shadow_opacity, std::clamp(opacity, 0.0, 1.0));
}
void Layer::set_shadow_radius(double radius) { set_animatable("shadowRadius", &AnimatableState::shadow_radius, radius); }
void Layer::set_shadow_offset(Point offset) { set_animatable("shadowOffset", &AnimatableState::shadow_offset, offset); }

void Layer::set_shadow_color(Color color) {
    if (shadow_color_ == color) return;
    shadow_color_ = color;
    mark_changed();
}

void Layer::set_masks_to_bounds(bool masks) {
    if (masks_to_bounds_ == masks) return;
    masks_to_bounds_ = masks;
    mark_changed();
}

void Layer::set_contents(std::shared_ptr<Image> image) {
    // Compared by pointer: setting the same Image object again counts as no change, whatever its
    // pixels now hold.
    if (contents_ == image) return;
    contents_ = std::move(image);
    mark_changed();
    property_did_change("contents");
}

void Layer::set_contents_scale(double scale) {
    if (scale <= 0 || contents_scale_ == scale) return;
    contents_scale_ = scale;
    // Content drawn by the layer was rasterised for the old scale and has to be drawn again; a
    // supplied image stays as it is.
    if (draws_content()) set_needs_display();
    mark_changed();
}

void Layer::set_contents_gravity(ContentsGravity gravity) {
    if (contents_gravity_ == gravity) return;
    contents_gravity_ = gravity;
    mark_changed();
}

// --- names and tree --------------------------------------------------------------------------------------

Layer* Layer::sublayer_named(const std::string& name) const {
    for (auto& child : sublayers_) {
        if (child->name_ == name) return child.get();
    }
    return nullptr;
}

// Searches depth first: a match deep inside the first child comes before a direct second child of
// that name.
Layer* Layer::find_layer_named(const std::string& name) const {
    for (auto& child : sublayers_) {
        if (child->name_ == name) return child.get();
        if (auto* found = child->find_layer_named(name)) return found;
    }
    return nullptr;
}

void Layer::add_sublayer(LayerPtr layer) { insert_sublayer(std::move(layer), sublayers_.size()); }

void Layer::insert_sublayer(LayerPtr layer, size_t index) {
    if (!layer) return;
    // A layer under itself would make the tree a cycle: refused.
    for (const Layer* up = this; up; up = up->superlayer_) {
        if (up == layer.get()) return;
    }
    if (layer->superlayer_) layer->remove_from_superlayer();
    // Clamped after the removal, which may have shortened this very list. Adding the first of
    // three children again passes index 3, finds two left and puts it at the end.
    index = std::min(index, sublayers_.size());
    layer->superlayer_ = this;
    sublayers_.insert(sublayers_.begin() + long(index), layer);
    if (layout_manager_) set_needs_layout();
    // Layout requested while the layer was detached could not reach these ancestors, so the path
    // is marked now.
    if (layer->needs_layout_ || layer->descendant_needs_layout_) layer->mark_subtree_needs_layout_path();
    layer->mark_changed();
    property_did_change("sublayers");
}

void Layer::detach_child(Layer* child) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == child; });
    if (it == sublayers_.end()) return;
    auto keep = *it;  // the child may be owned only by this list
    sublayers_.erase(it);
    child->superlayer_ = nullptr;
    if (layout_manager_) set_needs_layout();
    mark_changed();
    property_did_change("sublayers");
}

void Layer::remove_from_superlayer() {
    if (!superlayer_) return;
    // The superlayer's list may hold the last reference; this one keeps the layer alive until the
    // call returns. The layer must therefore be owned by a shared_ptr.
    auto keep = shared_from_this();
    superlayer_->detach_child(this);
}

Layer* Layer::root() {
    Layer* layer = this;
    while (layer->superlayer_) layer = layer->superlayer_;
    return layer;
}

std::vector<Layer*> Layer::sublayers_in_z_order() const {
    std::vector<Layer*> ordered;
    ordered.reserve(sublayers_.size());
    bool any_z = false;
    for (auto& child : sublayers_) {
        ordered.push_back(child.get());
        any_z = any_z || child->z_position_ != 0;
    }
    if (any_z) {
        // The stable sort keeps layers of equal z in sublayer order, later ones in front. With z
        // zero throughout, the list is already in order.
        std::stable_sort(ordered.begin(), ordered.end(), [](Layer* a, Layer* b) { return a->z_position_ < b->z_position_; });
    }
    return ordered;
}

// --- coordinates and hit testing -------------------------------------------------------------------------

namespace {
// The sublayer transform works about the anchor point of the layer's bounds.
Point transform_about(const Transform& t, const Rect& bounds, Point anchor, Point p) {
    // With bounds 100 by 100 at the origin, anchor (0.5, 0.5) and a scale of 2, the point (60, 50)
    // goes to (70, 50), and the centre stays in place.
    Point center{bounds.origin.x + anchor.x * bounds.size.width, bounds.origin.y + anchor.y * bounds.size.height};
    return t.apply(p - center) + center;
}
}  // namespace

Point Layer::convert_to_superlayer(Point p) const {
    Rect f = frame();
    // With a bounds origin y of 100 and a frame origin y of 20, the local y 130 becomes 50. Model
    // values are used, so a running animation does not affect conversions.
    Point q{p.x - model_.bounds.origin.x + f.origin.x, p.y - model_.bounds.origin.y + f.origin.y};
    if (superlayer_ && !superlayer_->model_.sublayer_transform.is_identity()) {
        q = transform_about(superlayer_->model_.sublayer_transform, superlayer_->model_.bounds, superlayer_->anchor_point_, q);
    }
    return q;
}

Point Layer::convert_from_superlayer(Point p) const {
    // Undoes the steps of convert_to_superlayer in reverse order: first the superlayer's
    // transform, then the frame offset.
    if (superlayer_ && !superlayer_->model_.sublayer_transform.is_identity()) {
        p = transform_about(superlayer_->model_.sublayer_transform.inverted(), superlayer_->model_.bounds,
                            superlayer_->anchor_point_, p);
    }
    Rect f = frame();
    return {p.x - f.origin.x + model_.bounds.origin.x, p.y - f.origin.y + model_.bounds.origin.y};
}

Point Layer::convert_point_to(Point p, const Layer* other) const {
    // Climbs past the root into the space the root's frame lies in, which is also what a null
    // other stands for. Two layers need a common root for the result to relate them.
    for (const Layer* layer = this; layer; layer = layer->superlayer_) p = layer->convert_to_superlayer(p);
    return other ? other->convert_point_from(p, nullptr) : p;
}

Point Layer::convert_point_from(Point p, const Layer* other) const {
    if (other) p = other->convert_point_to(p, nullptr);
    // The way down starts at the root, because each step expects a point in its superlayer's
    // space; the chain reverses the upward links.
    std::vector<const Layer*> chain;
    for (const Layer* layer = this; layer; layer = layer->superlayer_) chain.push_back(layer);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->convert_from_superlayer(p);
    return p;
}

Layer* Layer::hit_test(Point point_in_superlayer) {
    if (hidden_) return nullptr;
    Point local = convert_from_superlayer(point_in_superlayer);
    bool inside = contains_point(local);
    // Without masking, sublayers that reach beyond the bounds can still be hit.
    if (masks_to_bounds_ && !inside) return nullptr;
    auto ordered = sublayers_in_z_order();
    // Back to front in drawing order, so the frontmost layer gets the point first.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        if (auto* hit = (*it)->hit_test(local)) return hit;
    }
    return inside ? this : nullptr;
}

// --- layout ----------------------------------------------------------------------------------------------

void Layer::add_constraint(ConstraintPtr constraint) {
    constraints_.push_back(std::move(constraint));
    // Constraints are solved by the superlayer's layout manager, so the superlayer needs the
    // layout, not this layer.
    if (superlayer_) superlayer_->set_needs_layout();
}

void Layer::set_constraints(std::vector<ConstraintPtr> constraints) {
    constraints_ = std::move(constraints);
    if (superlayer_) superlayer_->set_needs_layout();
}

void Layer::set_layout_manager(std::shared_ptr<LayoutManager> manager) {
    layout_manager_ = std::move(manager);
    set_needs_layout();
}

void Layer::superlayer_layout_invalidated() {
    // While the superlayer lays out its children their frames change; without the in_layout_ test
    // each pass would request another.
    if (superlayer_ && superlayer_->layout_manager_ && !superlayer_->in_layout_) superlayer_->set_needs_layout();
}

void Layer::set_needs_layout() {
    if (needs_layout_) return;
    needs_layout_ = true;
    mark_subtree_needs_layout_path();
}

void Layer::mark_subtree_needs_layout_path() {
    // Stops at the first ancestor already flagged, as those above it were flagged with it.
    for (Layer* layer = superlayer_; layer && !layer->descendant_needs_layout_; layer = layer->superlayer_) {
        layer->descendant_needs_layout_ = true;
    }
    Layer* top = root();
    if (!top->subtree_dirty_ && top->on_tree_changed) {
        // Setting the flag along with the call keeps later changes from notifying again for the
        // same pass.
        top->subtree_dirty_ = true;
        top->on_tree_changed();
    }
}

void Layer::layout_if_needed() {
    if (needs_layout_) {
        // Cleared before the work, so a request made during layout is kept.
        needs_layout_ = false;
        in_layout_ = true;
        layout_sublayers();
        in_layout_ = false;
    }
    if (descendant_needs_layout_) {
        descendant_needs_layout_ = false;
        // Walks by index and reads the size anew, because laying out a child may add or remove
        // sublayers and invalidate iterators.
        for (size_t i = 0; i < sublayers_.size(); ++i) {
            Layer* child = sublayers_[i].get();
            if (child->needs_layout_ || child->descendant_needs_layout_) child->layout_if_needed();
        }
    }
}

void Layer::layout_sublayers() {
    if (layout_manager_) layout_manager_->layout_sublayers(*this);
    // Runs after the manager and can adjust the frames it has set.
    if (layout_block) layout_block(*this);
}

// --- display ---------------------------------------------------------------------------------------------

void Layer::set_needs_display() {
    needs_display_ = true;
    mark_changed();
}

void Layer::display_if_needed() {
    if (!subtree_dirty_ && !render_dirty_) return;
    display_own_if_needed();
    for (auto& child : sublayers_) child->display_if_needed();
}

void Layer::display_own_if_needed() {
    // A layer with empty bounds has no store, so it is tried again on later passes and gets drawn
    // once it has a size.
    if (draws_content() && (needs_display_ || !backing_store_)) display();
}

double Layer::backing_scale_for(Size size, double scale) {
    // A store larger than the cap is drawn at a lower scale and stretched: memory stays bounded whatever the size.
    double side = std::max(size.width, size.height) * scale;
    // A longest side of twice the cap halves the scale.
    if (side > max_backing_side) scale *= max_backing_side / side;
    double pixels = size.width * size.height * scale * scale;
    // Pixels grow with the square of the scale, hence the root: four times too many also halve it.
    if (pixels > max_backing_pixels) scale *= std::sqrt(max_backing_pixels / pixels);
    return scale;
}

void Layer::display() {
    // Cleared before drawing, so a request made by the drawing code stays for the next pass.
    needs_display_ = false;
    const Rect& b = model_.bounds;
    if (!draws_content() || b.is_empty()) {
        backing_store_ = nullptr;
        return;
    }
    backing_store_ = Image::draw(b.size, backing_scale_for(b.size, contents_scale_), [&](cairo_t* cr) {
        // Drawing code works in bounds coordinates; this puts the bounds origin at the store's
        // corner.
        cairo_translate(cr, -b.origin.x, -b.origin.y);
        draw(cr);
    });
    // Set directly, without mark_changed, so drawing does not notify the tree's host.
    render_dirty_ = true;
}

void Layer::draw(cairo_t* cr) {
    if (draw_block) draw_block(*this, cr);
}

// --- animations ------------------------------------------------------------------------------------------

void Layer::add_animation(Animation animation, const std::string& key) {
    double now = AnimationClock::now();
    // Read before the old animation is removed, so a replacement starts from the value on screen
    // and does not jump.
    if (!animation.from) animation.from = presentation(now).value(animation.key_path);
    if (!animation.from) return;  // not an animatable property
    // The replaced animation's did_stop(false) runs here, before the new one is in the list.
    remove_animation(key);
    animation.start = now + animation.begin_time;
    animation.groups = Transaction::open_groups();
    // Each count is balanced by one animation_stopped call when the animation ends, is removed or
    // dies with its layer.
    for (auto& group : animation.groups) ++group->pending;
    animations_.emplace_back(key, std::move(animation));
    animating_layers().insert(this);
    mark_changed();
}

void Layer::animation_stopped(Animation& animation, bool finished) {
    if (animation.did_stop) animation.did_stop(finished);
    // Told after did_stop, so a group's completion cannot precede the callback of its last
    // animation.
    for (auto& group : animation.groups) group->animation_stopped();
}

void Layer::remove_animation(const std::string& key) {
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](auto& entry) { return entry.first == key; });
    if (it == animations_.end()) return;
    // Moved out and erased before the callbacks, which may themselves add or remove animations on
    // this layer.
    Animation removed = std::move(it->second);
    animations_.erase(it);
    if (animations_.empty()) animating_layers().erase(this);
    mark_changed();
    animation_stopped(removed, false);
}

void Layer::remove_all_animations() {
    while (!animations_.empty()) remove_animation(animations_.front().first);
}

const Animation* Layer::animation_for_key(const std::string& key) const {
    for (auto& [name, animation] : animations_) {
        if (name == key) return &animation;
    }
    return nullptr;
}

AnimatableState Layer::presentation(double time) const {
    if (animations_.empty()) return model_;
    AnimatableState state = model_;
    // When two animations drive the same property, the later one in the list wins.
    for (auto& [key, animation] : animations_) {
        // Until its begin time has passed, an animation has no effect and the model value shows.
        if (time < animation.start) continue;
        // An absent end is looked up on each call, so it follows later changes of the model.
        auto to = animation.to ? animation.to : model_.value(animation.key_path);
        if (!to || !animation.from) continue;
        state.set_value(animation.key_path, interpolate(*animation.from, *to, animation.progress_at(time)));
    }
    return state;
}

bool Layer::advance_animations(const Layer& root, double time) {
    // Gathered first, because advance erases from the set being walked. Layers owned by a
    // shared_ptr are held weakly and locked when their turn comes; the others can be kept just as
    // plain pointers.
    std::vector<std::weak_ptr<Layer>> layers;
    std::vector<Layer*> unshared;
    for (Layer* layer : animating_layers()) {
        if (!advanced_with(layer, root)) continue;
        auto weak = layer->weak_from_this();
        if (weak.expired()) {
            unshared.push_back(layer);
        } else {
            layers.push_back(weak);
        }
    }
    // Holds the owner along with the animation, so a shared layer stays alive until its callbacks
    // have run.
    std::vector<std::pair<std::shared_ptr<Layer>, Animation>> stopped;
    auto advance = [&](Layer* layer, const std::shared_ptr<Layer>& owner) {
        auto& list = layer->animations_;
        for (auto it = list.begin(); it != list.end();) {
            if (it->second.finished_at(time)) {
                stopped.emplace_back(owner, std::move(it->second));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
        if (list.empty()) animating_layers().erase(layer);
        // Marked even when nothing finished: the presented values move with time and need a new
        // frame.
        layer->mark_changed();
    };
    for (auto& weak : layers) {
        if (auto layer = weak.lock()) advance(layer.get(), layer);
    }
    for (Layer* layer : unshared) advance(layer, nullptr);
    // Callbacks last: they may add animations or change the tree.
    for (auto& [layer, animation] : stopped) animation_stopped(animation, true);
    // Asked after the callbacks, so animations they have just started count and the host keeps
    // advancing.
    return any_animations(root);
}

bool Layer::any_animations(const Layer& root) {
    return std::any_of(animating_layers().begin(), animating_layers().end(),
                       [&](const Layer* layer) { return advanced_with(layer, root); });
}

}  // namespace vantor::layers
