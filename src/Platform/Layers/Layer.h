#pragma once
#include <cairo.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Animation.h"
#include "Constraint.h"
#include "Geometry.h"
#include "Image.h"
#include "LayerValue.h"

namespace vantor::layers {

class Layer;
using LayerPtr = std::shared_ptr<Layer>;

// Autoresizing as the layer framework's masks: which parts follow a change of the superlayer's size.
enum AutoresizingMask : unsigned {
    autoresize_none = 0,
    autoresize_min_x_margin = 1,
    autoresize_width_sizable = 2,
    autoresize_max_x_margin = 4,
    autoresize_min_y_margin = 8,
    autoresize_height_sizable = 16,
    autoresize_max_y_margin = 32,
};

enum class ContentsGravity { resize, resize_aspect, resize_aspect_fill, center };

// What a layer does when an animatable property changes.
enum class ActionPolicy { default_action, no_action };

// The properties that animate; the presentation of a layer is this set with its animations applied.
struct AnimatableState {
    Rect bounds;
    Point position;
    double opacity = 1;
    std::optional<Color> background_color;
    Color border_color{0, 0, 0, 1};
    double border_width = 0;
    double corner_radius = 0;
    double shadow_opacity = 0;
    double shadow_radius = 3;
    Point shadow_offset{0, 3};
    Transform sublayer_transform;

    std::optional<LayerValue> value(const std::string& key) const;
    bool set_value(const std::string& key, const LayerValue& value);
};

// One node of a retained layer tree: geometry, appearance, contents, sublayers, layout and animations.
// Independent of any toolkit; a host renders it. Main thread only.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    static LayerPtr make() { return std::make_shared<Layer>(); }

    // Geometry. The frame is derived from position, anchor point and bounds size.
    Rect bounds() const { return model_.bounds; }
    void set_bounds(const Rect& bounds);
    Point position() const { return model_.position; }
    void set_position(Point position);
    Point anchor_point() const { return anchor_point_; }
    Rect frame() const;
    virtual void set_frame(const Rect& frame);
    double z_position() const { return z_position_; }
    void set_z_position(double z);
    unsigned autoresizing_mask() const { return autoresizing_mask_; }
    void set_autoresizing_mask(unsigned mask) { autoresizing_mask_ = mask; }
    Transform sublayer_transform() const { return model_.sublayer_transform; }
    void set_sublayer_transform(const Transform& transform);

    // Appearance.
    bool hidden() const { return hidden_; }
    void set_hidden(bool hidden);
    double opacity() const { return model_.opacity; }
    void set_opacity(double opacity);
    std::optional<Color> background_color() const { return model_.background_color; }
    void set_background_color(std::optional<Color> color);
    Color border_color() const { return model_.border_color; }
    void set_border_color(Color color);
    double border_width() const { return model_.border_width; }
    void set_border_width(double width);
    double corner_radius() const { return model_.corner_radius; }
    void set_corner_radius(double radius);
    Color shadow_color() const { return shadow_color_; }
    void set_shadow_color(Color color);
    double shadow_opacity() const { return model_.shadow_opacity; }
    void set_shadow_opacity(double opacity);
    double shadow_radius() const { return model_.shadow_radius; }
    void set_shadow_radius(double radius);
    Point shadow_offset() const { return model_.shadow_offset; }
    void set_shadow_offset(Point offset);
    bool masks_to_bounds() const { return masks_to_bounds_; }
    void set_masks_to_bounds(bool masks);

    // Contents: an image, or what display draws.
    const std::shared_ptr<Image>& contents() const { return contents_; }
    void set_contents(std::shared_ptr<Image> image);
    double contents_scale() const { return contents_scale_; }
    void set_contents_scale(double scale);
    ContentsGravity contents_gravity() const { return contents_gravity_; }
    void set_contents_gravity(ContentsGravity gravity);

    // Names.
    const std::string& name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    // The first direct sublayer with the name, then the first in the whole subtree (pre-order).
    Layer* sublayer_named(const std::string& name) const;
    Layer* find_layer_named(const std::string& name) const;

    // Tree.
    Layer* superlayer() const { return superlayer_; }
    const std::vector<LayerPtr>& sublayers() const { return sublayers_; }
    void add_sublayer(LayerPtr layer);
    void insert_sublayer(LayerPtr layer, size_t index);
    void remove_from_superlayer();
    Layer* root();
    // Sublayers in drawing order: by z position, then by index.
    std::vector<Layer*> sublayers_in_z_order() const;

    // Coordinates. A point in this layer's space to its superlayer's and back; conversions through the root.
    Point convert_to_superlayer(Point p) const;
    Point convert_from_superlayer(Point p) const;
    Point convert_point_to(Point p, const Layer* other) const;
    Point convert_point_from(Point p, const Layer* other) const;

    // Hit testing: the deepest visible layer under a point given in the superlayer's space.
    virtual bool contains_point(Point p) const { return model_.bounds.contains(p); }
    Layer* hit_test(Point point_in_superlayer);

    // Layout.
    const std::vector<ConstraintPtr>& constraints() const { return constraints_; }
    void add_constraint(ConstraintPtr constraint);
    void set_constraints(std::vector<ConstraintPtr> constraints);
    const std::shared_ptr<LayoutManager>& layout_manager() const { return layout_manager_; }
    void set_layout_manager(std::shared_ptr<LayoutManager> manager);
    void set_needs_layout();
    bool needs_layout() const { return needs_layout_; }
    void layout_if_needed();
    virtual void layout_sublayers();
    std::function<void(Layer&)> layout_block;

    // Drawing on demand: draw runs when the layer is displayed after set_needs_display.
    void set_needs_display();
    bool needs_display() const { return needs_display_; }
    bool needs_display_on_bounds_change() const { return needs_display_on_bounds_change_; }
    void set_needs_display_on_bounds_change(bool value) { needs_display_on_bounds_change_ = value; }
    // Redraws this layer's backing store when needed, then the sublayers'.
    void display_if_needed();
    // The same for this layer alone (a renderer walking the tree itself).
    void display_own_if_needed();
    virtual void display();
    virtual void draw(cairo_t* cr);
    virtual bool draws_content() const { return bool(draw_block); }
    std::function<void(Layer&, cairo_t*)> draw_block;
    // What display drew, at the contents scale; none for layers that do not draw. The store is bounded: a layer
    // whose bounds at its scale pass the caps is drawn at the scale that fits and stretched when shown.
    const std::shared_ptr<Image>& backing_store() const { return backing_store_; }
    static constexpr double max_backing_side = 4096;
    static constexpr double max_backing_pixels = 2048.0 * 2048.0;
    static double backing_scale_for(Size size, double scale);

    // Animations.
    void add_animation(Animation animation, const std::string& key);
    void remove_animation(const std::string& key);
    void remove_all_animations();
    const Animation* animation_for_key(const std::string& key) const;
    bool has_animations() const { return !animations_.empty(); }
    // The animatable properties as shown at the time.
    AnimatableState presentation(double time) const;
    // Ends the animations that are over at the time in root's tree (and in trees no host shows); true while
    // some of them still run. Each host advances and asks for its own tree only.
    static bool advance_animations(const Layer& root, double time);
    static bool any_animations(const Layer& root);

    // Implicit animations: the action for a property change; the actions table overrides the default.
    virtual ActionPolicy action_for_key(const std::string& key);
    std::vector<std::pair<std::string, ActionPolicy>> actions;
    // A tree animates implicitly only once a host shows it (set on the root).
    void set_tree_live(bool live) { live_ = live; }
    bool tree_is_live() const;

    // Change tracking for renderers: what changed since the renderer last looked.
    bool render_dirty() const { return render_dirty_; }
    bool subtree_dirty() const { return subtree_dirty_; }
    void clear_render_dirty() { render_dirty_ = subtree_dirty_ = false; }
    std::unique_ptr<RenderCacheSlot> render_cache;
    // Called on the root when something in the tree changed and a new frame is needed.
    std::function<void()> on_tree_changed;

protected:
    // Called after a property changed (its key, as the animation keys, or "hidden", "contents", "sublayers"...).
    virtual void property_did_change(const std::string& key) { (void)key; }
    void mark_changed();

private:
    template <class T>
    void set_animatable(const char* key, T AnimatableState::*field, const T& value);
    void will_change(const std::string& key);
    void bounds_size_changed(Size old_size);
    void resize_with_old_superlayer_size(Size old_size, Size new_size);
    void mark_subtree_needs_layout_path();
    void detach_child(Layer* child);
    static void animation_stopped(Animation& animation, bool finished);
    void superlayer_layout_invalidated();

    AnimatableState model_;
    Point anchor_point_{0.5, 0.5};
    double z_position_ = 0;
    unsigned autoresizing_mask_ = 0;
    bool hidden_ = false;
    Color shadow_color_{0, 0, 0, 1};
    bool masks_to_bounds_ = false;
    std::shared_ptr<Image> contents_;
    std::shared_ptr<Image> backing_store_;
    double contents_scale_ = 1.0;
    ContentsGravity contents_gravity_ = ContentsGravity::resize;
    std::string name_;

    Layer* superlayer_ = nullptr;
    std::vector<LayerPtr> sublayers_;
    std::vector<ConstraintPtr> constraints_;
    std::shared_ptr<LayoutManager> layout_manager_;
    bool needs_layout_ = false;
    bool descendant_needs_layout_ = false;
    bool in_layout_ = false;
    bool needs_display_ = false;
    bool needs_display_on_bounds_change_ = false;
    bool live_ = false;
    bool render_dirty_ = true;
    bool subtree_dirty_ = true;
    std::vector<std::pair<std::string, Animation>> animations_;
};

}  // namespace vantor::layers
