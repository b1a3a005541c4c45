#pragma once
#include <gtk/gtk.h>

#include "Platform/Layers/Layer.h"

namespace vantor::layers {

// Turns a layer tree into GSK render nodes. Each layer keeps the node of its subtree; a frame rebuilds only
// the nodes on the paths from changed or animating layers to the root and reuses the rest.
class LayerRenderer {
public:
    LayerRenderer();
    // A new reference to the node of the tree as presented at the time (none for an empty tree).
    GskRenderNode* render(Layer& root, double time);

    // Nodes rebuilt by the last render (for tests and the benchmark).
    int rebuilt_last_frame() const { return rebuilt_; }

    // A texture of an image's pixels, kept on the image.
    static GdkTexture* texture_for(Image& image);

private:
    GskRenderNode* render_layer(Layer& layer, double time);
    GskRenderNode* build_node(Layer& layer, const AnimatableState& state, double time);

    int rebuilt_ = 0;
};

}  // namespace vantor::layers
