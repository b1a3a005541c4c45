#include "LayerHostWidget.h"

#include "Platform/Layers/Transaction.h"

namespace vantor::layers {

LayerHostWidget::LayerHostWidget() : Glib::ObjectBase("VantorLayerHost") {
    set_overflow(Gtk::Overflow::HIDDEN);
    property_scale_factor().signal_changed().connect([this] { scale_changed(); });
    // A tree set before the widget had a window took a guess; the window's own scale is known once realized.
    signal_realize().connect([this] { scale_changed(); });
}

LayerHostWidget::~LayerHostWidget() {
    if (tick_id_ && gobj()) remove_tick_callback(tick_id_);  // the widget may be gone before its C++ side
    if (root_) {
        root_->on_tree_changed = nullptr;
        root_->set_tree_live(false);
    }
}

void LayerHostWidget::apply_contents_scale(Layer& layer, double scale) {
    layer.set_contents_scale(scale);
    for (auto& child : layer.sublayers()) apply_contents_scale(*child, scale);
}

void LayerHostWidget::set_root_layer(LayerPtr root) {
    if (root_) {
        root_->on_tree_changed = nullptr;
        root_->set_tree_live(false);
    }
    root_ = std::move(root);
    if (root_) {
        root_->on_tree_changed = [this] { tree_changed(); };
        root_->set_tree_live(true);
        {
            ScopedTransaction quiet(true);
            root_->set_frame({0, 0, double(get_width()), double(get_height())});
        }
        scale_changed();
    }
    queue_draw();
}

void LayerHostWidget::scale_changed() {
    if (!root_) return;
    int scale = get_scale_factor();
    if (on_scale_factor_changed) {
        on_scale_factor_changed(scale);
    } else {
        apply_contents_scale(*root_, scale);
    }
}

void LayerHostWidget::tree_changed() {
    if (!in_frame_) queue_draw();
}

void LayerHostWidget::ensure_ticking() {
    if (tick_id_) return;
    tick_id_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        queue_draw();
        if (root_ && Layer::any_animations(*root_)) return true;
        tick_id_ = 0;
        return false;
    });
}

void LayerHostWidget::size_allocate_vfunc(int width, int height, int) {
    if (!root_) return;
    ScopedTransaction quiet(true);  // a window resize never animates
    root_->set_frame({0, 0, double(width), double(height)});
    // The layout that follows from the new size runs now, inside the quiet transaction: left to the next
    // frame, constrained layers would animate to their new frames after every step of a live resize.
    root_->layout_if_needed();
}

void LayerHostWidget::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                    int& natural_baseline) const {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
}

GskRenderNode* LayerHostWidget::render_frame(double time) {
    if (!root_) return nullptr;
    in_frame_ = true;
    Layer::advance_animations(*root_, time);
    root_->layout_if_needed();
    GskRenderNode* node = renderer_.render(*root_, time);
    in_frame_ = false;
    return node;
}

void LayerHostWidget::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    g_autoptr(GskRenderNode) node = render_frame(AnimationClock::now());
    if (node) gtk_snapshot_append_node(snapshot->gobj(), node);
    if (root_ && Layer::any_animations(*root_)) ensure_ticking();
}

}  // namespace vantor::layers
