#include "LayerRenderer.h"

#include <vector>

#include "Platform/Foundation/CResource.h"
#include "Platform/Layers/TextLayer.h"

namespace vantor::layers {

namespace {

struct NodeCache : RenderCacheSlot {
    CResource<GskRenderNode, gsk_render_node_unref> node;
    Point offset;  // where the superlayer places the node, from the state it was built from
};

struct TextureCache : RenderCacheSlot {
    CResource<GdkTexture, g_object_unref> texture;
};

GdkRGBA rgba(const Color& c, double alpha_scale = 1) {
    return {float(c.red), float(c.green), float(c.blue), float(c.alpha * alpha_scale)};
}

graphene_rect_t to_graphene(const Rect& r) {
    return GRAPHENE_RECT_INIT(float(r.origin.x), float(r.origin.y), float(r.size.width), float(r.size.height));
}

GskRoundedRect rounded(const Rect& r, double radius) {
    GskRoundedRect rect;
    graphene_rect_t bounds = to_graphene(r);
    gsk_rounded_rect_init_from_rect(&rect, &bounds, float(std::min({radius, r.size.width / 2, r.size.height / 2})));
    return rect;
}

// Where an image of the given size goes inside the bounds.
Rect place_contents(const Rect& bounds, Size image, ContentsGravity gravity) {
    if (gravity == ContentsGravity::resize || image.width <= 0 || image.height <= 0) return bounds;
    double sx = bounds.size.width / image.width, sy = bounds.size.height / image.height;
    double s = gravity == ContentsGravity::resize_aspect ? std::min(sx, sy)
               : gravity == ContentsGravity::resize_aspect_fill ? std::max(sx, sy)
                                                                 : 1.0;
    Size size{image.width * s, image.height * s};
    return {bounds.mid_x() - size.width / 2, bounds.mid_y() - size.height / 2, size.width, size.height};
}

GskRenderNode* image_node(Image& image, const Rect& where) {
    GdkTexture* texture = LayerRenderer::texture_for(image);
    if (!texture) return nullptr;
    graphene_rect_t r = to_graphene(where);
    return gsk_texture_node_new(texture, &r);
}

// Takes the nodes (owning references) and gives one node holding them.
GskRenderNode* combine(std::vector<GskRenderNode*>& nodes) {
    if (nodes.empty()) return nullptr;
    if (nodes.size() == 1) return nodes[0];
    GskRenderNode* container = gsk_container_node_new(nodes.data(), guint(nodes.size()));
    for (auto* n : nodes) gsk_render_node_unref(n);
    return container;
}

// Takes the child (an owning reference). A plain offset stays a translation, which GSK draws cheapest.
GskRenderNode* wrap_transform(GskRenderNode* child, const Transform& t) {
    GskTransform* made;
    if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1) {
        graphene_point_t offset = GRAPHENE_POINT_INIT(float(t.tx), float(t.ty));
        made = gsk_transform_translate(nullptr, &offset);
    } else {
        graphene_matrix_t m;
        graphene_matrix_init_from_2d(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
        made = gsk_transform_matrix(nullptr, &m);
    }
    g_autoptr(GskTransform) transform = made;
    // GSK gives no transform for the identity or a zero offset (which an offset too small for a float becomes).
    if (!transform) return child;
    GskRenderNode* node = gsk_transform_node_new(child, transform);
    gsk_render_node_unref(child);
    return node;
}

// Where the superlayer puts a layer's node (drawn in its own bounds space), for the layer's state.
Point offset_in_superlayer(const Layer& layer, const AnimatableState& s) {
    Point anchor = layer.anchor_point();
    return {s.position.x - anchor.x * s.bounds.size.width - s.bounds.origin.x,
            s.position.y - anchor.y * s.bounds.size.height - s.bounds.origin.y};
}

}  // namespace

GdkTexture* LayerRenderer::texture_for(Image& image) {
    if (auto* cache = dynamic_cast<TextureCache*>(image.render_cache.get())) return cache->texture.get();
    cairo_surface_t* surface = image.surface();
    cairo_surface_flush(surface);
    int width = image.pixel_width(), height = image.pixel_height();
    int stride = cairo_image_surface_get_stride(surface);
    // The texture reads the surface's own pixels (the image never draws again): no copy per store.
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(cairo_image_surface_get_data(surface), gsize(stride) * gsize(height),
                                                         reinterpret_cast<GDestroyNotify>(cairo_surface_destroy),
                                                         cairo_surface_reference(surface));
    // Cairo's ARGB32 is premultiplied, native-endian: BGRA in memory on little-endian machines.
    GdkMemoryFormat format = G_BYTE_ORDER == G_LITTLE_ENDIAN ? GDK_MEMORY_B8G8R8A8_PREMULTIPLIED : GDK_MEMORY_A8R8G8B8_PREMULTIPLIED;
    auto cache = std::make_unique<TextureCache>();
    cache->texture.reset(gdk_memory_texture_new(width, height, format, bytes, gsize(stride)));
    GdkTexture* texture = cache->texture.get();
    image.render_cache = std::move(cache);
    return texture;
}

LayerRenderer::LayerRenderer() {
    // GSK registers its node types when one of their types is first asked for; without GTK set up nothing has.
    static bool ready = [] {
        g_type_ensure(gsk_color_node_get_type());
        return true;
    }();
    (void)ready;
}

GskRenderNode* LayerRenderer::render(Layer& root, double time) {
    rebuilt_ = 0;
    GskRenderNode* node = render_layer(root, time);
    if (!node) return nullptr;
    Rect frame = root.frame();
    return wrap_transform(node,
                          Transform::translation(frame.origin.x - root.bounds().origin.x, frame.origin.y - root.bounds().origin.y));
}

GskRenderNode* LayerRenderer::render_layer(Layer& layer, double time) {
    if (layer.hidden()) return nullptr;  // kept dirty: it is rebuilt once shown again
    auto* cache = dynamic_cast<NodeCache*>(layer.render_cache.get());
    bool stale = layer.subtree_dirty() || layer.render_dirty() || layer.has_animations() || !cache;
    if (!stale) return cache->node ? gsk_render_node_ref(cache->node.get()) : nullptr;
    AnimatableState state = layer.presentation(time);
    // What display draws belongs to this frame (text is drawn as glyphs, not through a backing store); then the
    // layer counts as drawn, so that a change made while its node is built marks it again for the next frame.
    if (!dynamic_cast<TextLayer*>(&layer)) layer.display_own_if_needed();
    layer.clear_render_dirty();
    GskRenderNode* node = build_node(layer, state, time);
    ++rebuilt_;
    if (!cache) {
        auto slot = std::make_unique<NodeCache>();
        cache = slot.get();
        layer.render_cache = std::move(slot);
    }
    cache->node.reset(node ? gsk_render_node_ref(node) : nullptr);
    cache->offset = offset_in_superlayer(layer, state);
    return node;
}

namespace {
// Text becomes glyph nodes that the GPU draws from its glyph cache: nothing is rasterised here, so a resize
// that reflows every label costs no pixels.
GskRenderNode* text_node(TextLayer& text) {
    if (!text.has_text() || text.bounds().is_empty()) return nullptr;
    GtkSnapshot* snapshot = gtk_snapshot_new();
    PangoLayout* layout = text.layout_for_bounds();
    graphene_point_t origin = GRAPHENE_POINT_INIT(float(text.bounds().origin.x + text.alignment_offset()),
                                                  float(text.bounds().origin.y));
    gtk_snapshot_translate(snapshot, &origin);
    GdkRGBA color = rgba(text.foreground_color());
    gtk_snapshot_append_layout(snapshot, layout, &color);
    return gtk_snapshot_free_to_node(snapshot);
}
}  // namespace

// The node of one layer in its own bounds space; the superlayer places it.
GskRenderNode* LayerRenderer::build_node(Layer& layer, const AnimatableState& s, double time) {
    auto* text = dynamic_cast<TextLayer*>(&layer);
    const Rect& b = s.bounds;
    double radius = s.corner_radius;
    std::vector<GskRenderNode*> clipped;

    if (s.background_color && s.background_color->alpha > 0) {
        graphene_rect_t r = to_graphene(b);
        GdkRGBA fill = rgba(*s.background_color);
        GskRenderNode* color = gsk_color_node_new(&fill, &r);
        if (radius > 0) {
            GskRoundedRect rr = rounded(b, radius);
            GskRenderNode* clip = gsk_rounded_clip_node_new(color, &rr);
            gsk_render_node_unref(color);
            color = clip;
        }
        clipped.push_back(color);
    }
    if (auto& image = layer.contents()) {
        if (auto* n = image_node(*image, place_contents(b, image->size(), layer.contents_gravity()))) clipped.push_back(n);
    }
    if (text) {
        if (auto* n = text_node(*text)) clipped.push_back(n);
    } else if (auto& store = layer.backing_store()) {
        if (auto* n = image_node(*store, b)) clipped.push_back(n);
    }

    std::vector<GskRenderNode*> children;
    for (Layer* child : layer.sublayers_in_z_order()) {
        GskRenderNode* n = render_layer(*child, time);
        if (!n) continue;
        // render_layer left the offset of the state the node was built from.
        Point offset = static_cast<NodeCache&>(*child->render_cache).offset;
        children.push_back(wrap_transform(n, Transform::translation(offset.x, offset.y)));
    }
    if (GskRenderNode* kids = combine(children)) {
        if (!s.sublayer_transform.is_identity()) {
            Point c{b.origin.x + layer.anchor_point().x * b.size.width, b.origin.y + layer.anchor_point().y * b.size.height};
            kids = wrap_transform(kids, Transform::translation(c.x, c.y).concat(s.sublayer_transform).concat(
                                            Transform::translation(-c.x, -c.y)));
        }
        clipped.push_back(kids);
    }

    GskRenderNode* body = combine(clipped);
    if (body && layer.masks_to_bounds()) {
        GskRenderNode* clip;
        if (radius > 0) {
            GskRoundedRect rr = rounded(b, radius);
            clip = gsk_rounded_clip_node_new(body, &rr);
        } else {
            graphene_rect_t r = to_graphene(b);
            clip = gsk_clip_node_new(body, &r);
        }
        gsk_render_node_unref(body);
        body = clip;
    }

    std::vector<GskRenderNode*> parts;
    if (s.shadow_opacity > 0 && !b.is_empty()) {
        GskRoundedRect rr = rounded(b, radius);
        GdkRGBA color = rgba(layer.shadow_color(), s.shadow_opacity);
        parts.push_back(gsk_outset_shadow_node_new(&rr, &color, float(s.shadow_offset.x), float(s.shadow_offset.y), 0,
                                                   float(s.shadow_radius)));
    }
    if (body) parts.push_back(body);
    if (s.border_width > 0 && s.border_color.alpha > 0 && !b.is_empty()) {
        GskRoundedRect rr = rounded(b, radius);
        float w = float(s.border_width);
        float widths[4] = {w, w, w, w};
        GdkRGBA c = rgba(s.border_color);
        GdkRGBA colors[4] = {c, c, c, c};
        parts.push_back(gsk_border_node_new(&rr, widths, colors));
    }
    GskRenderNode* node = combine(parts);
    if (node && s.opacity < 1) {
        GskRenderNode* faded = gsk_opacity_node_new(node, float(s.opacity));
        gsk_render_node_unref(node);
        node = faded;
    }
    return node;
}

}  // namespace vantor::layers
