#pragma once
#include <gtkmm.h>

#include <functional>

#include "LayerRenderer.h"
#include "Platform/Layers/Layer.h"

namespace vantor::layers {

// A widget that shows a layer tree: the root fills the widget, layout runs before each frame, the tree is
// drawn through cached render nodes, and running animations keep the frame clock ticking.
class LayerHostWidget : public Gtk::Widget {
public:
    LayerHostWidget();
    ~LayerHostWidget() override;

    void set_root_layer(LayerPtr root);
    const LayerPtr& root_layer() const { return root_; }
    const LayerRenderer& renderer() const { return renderer_; }

    // Called when the widget's scale factor is known or changes; by default every layer of the tree takes it
    // as its contents scale.
    std::function<void(int scale)> on_scale_factor_changed;
    static void apply_contents_scale(Layer& layer, double scale);

    // Builds the frame's node without a snapshot (the benchmark and tests): layout, animations, render.
    GskRenderNode* render_frame(double time);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    // After each frame of the tree is made.
    virtual void frame_made() {}
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;

private:
    void tree_changed();
    void ensure_ticking();
    void scale_changed();

    LayerPtr root_;
    LayerRenderer renderer_;
    bool in_frame_ = false;
    guint tick_id_ = 0;
};

}  // namespace vantor::layers
