#include "LayerHostWidget.h"

#include "Platform/Foundation/SharedObjects.h"
#include "Platform/Layers/Transaction.h"

namespace vantor::layers {

namespace {

// How many hosts are making a frame now (main thread). While one is, GTK is making the window's frame: a widget
// that asks to be drawn then is marked for it, but its ancestors, mid-frame, are marked drawn once their frame is
// made, so GTK would never come back to it (and it ignores its later asks, being marked already).
struct HostsDrawing {
    int count = 0;
};

int& hosts_drawing() { return shared_object<HostsDrawing>().count; }

void redraw_after_paint(GtkWidget* widget, GdkFrameClock* clock) {
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(redraw_after_paint), widget);
    gtk_widget_queue_draw(widget);
    // The parent too: the widget may be marked already, which stops its own ask there.
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_widget_queue_draw(parent);
}

// Asks for a draw once the frame being made is on screen. The handler goes with the widget.
void draw_after_this_frame(GtkWidget* widget) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (!clock) return;  // not realized: it is drawn whole once shown
    if (g_signal_handler_find(clock, GSignalMatchType(G_SIGNAL_MATCH_FUNC | G_SIGNAL_MATCH_DATA), 0, 0, nullptr,
                              reinterpret_cast<gpointer>(redraw_after_paint), widget))
        return;
    g_signal_connect_object(clock, "after-paint", G_CALLBACK(redraw_after_paint), widget, G_CONNECT_SWAPPED);
}

}  // namespace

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
    if (in_frame_) return;  // this frame draws it, or render_frame asks for the next one
    if (hosts_drawing() > 0) {
        draw_after_this_frame(GTK_WIDGET(gobj()));
        return;
    }
    queue_draw();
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
    ++hosts_drawing();
    Layer::advance_animations(*root_, time);
    root_->layout_if_needed();
    GskRenderNode* node = renderer_.render(*root_, time);
    --hosts_drawing();
    in_frame_ = false;
    // What changed while the tree was drawn is not in this frame (a hidden root stays unchanged until shown).
    if (!root_->hidden() && (root_->subtree_dirty() || root_->needs_layout())) draw_after_this_frame(GTK_WIDGET(gobj()));
    return node;
}

void LayerHostWidget::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    g_autoptr(GskRenderNode) node = render_frame(AnimationClock::now());
    if (node) gtk_snapshot_append_node(snapshot->gobj(), node);
    if (root_ && Layer::any_animations(*root_)) ensure_ticking();
    frame_made();
}

}  // namespace vantor::layers
