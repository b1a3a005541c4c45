#pragma once
#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Platform/Layers/TextLayer.h"

namespace vantor::test {

// One layer as the renderer draws it: where it lands in the root's bounds space (cut by the masking layers
// above it) and the text it draws ("" for a layer that draws no text).
struct DrawnLayer {
    const layers::Layer* layer = nullptr;
    layers::Rect rect;
    std::string text;
};

inline std::string plain_text_of(const layers::TextLayer& text) {
    if (text.string()) return *text.string();
    if (!text.attributed_markup()) return {};
    char* plain = nullptr;
    if (!pango_parse_markup(text.attributed_markup()->c_str(), -1, 0, nullptr, &plain, nullptr, nullptr)) return *text.attributed_markup();
    std::string out = plain ? plain : "";
    g_free(plain);
    return out;
}

namespace detail {
inline layers::Rect intersect(const layers::Rect& a, const layers::Rect& b) {
    double x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
    double x1 = std::min(a.max_x(), b.max_x()), y1 = std::min(a.max_y(), b.max_y());
    return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

// origin: where the layer's bounds-space (0, 0) lies in the root's space; clip: what the masks above leave.
inline void collect(const layers::Layer& layer, layers::Point origin, layers::Rect clip, double opacity,
                    std::vector<DrawnLayer>& out) {
    if (layer.hidden()) return;
    opacity *= layer.opacity();
    if (opacity < 0.01) return;
    auto b = layer.bounds();
    layers::Rect own{origin.x + b.origin.x, origin.y + b.origin.y, b.size.width, b.size.height};
    if (layer.masks_to_bounds()) clip = intersect(clip, own);
    if (clip.size.width <= 0 || clip.size.height <= 0) return;
    layers::Rect seen = intersect(clip, own);
    if (seen.size.width > 0 && seen.size.height > 0) {
        auto* text = dynamic_cast<const layers::TextLayer*>(&layer);
        out.push_back({&layer, seen, text && !b.is_empty() ? plain_text_of(*text) : std::string()});
    }
    for (const layers::Layer* child : layer.sublayers_in_z_order()) {
        auto f = child->frame();
        auto cb = child->bounds();
        collect(*child, {origin.x + f.origin.x - cb.origin.x, origin.y + f.origin.y - cb.origin.y}, clip, opacity, out);
    }
}
}  // namespace detail

// The layers of a tree that show inside a rectangle of the root's bounds space, in drawing order: hidden and
// transparent layers and their sublayers, and whatever a masking layer cuts off, are left out. The whole tree is
// laid out first, as a host does before it draws a frame.
inline std::vector<DrawnLayer> drawn_layers(layers::Layer& root, const layers::Rect& within) {
    root.root()->layout_if_needed();
    std::vector<DrawnLayer> out;
    detail::collect(root, {0, 0}, within, 1.0, out);
    return out;
}

// The texts drawn inside the root's bounds, in drawing order.
inline std::vector<std::string> drawn_texts(layers::Layer& root) {
    std::vector<std::string> out;
    for (auto& drawn : drawn_layers(root, root.bounds())) {
        if (!drawn.text.empty()) out.push_back(drawn.text);
    }
    return out;
}

// The texts drawn in each band of a given height down the root (band 0 from the top of `within`, the offset
// added first), by the band holding the text's middle.
inline std::map<int, std::vector<std::string>> drawn_texts_by_band(layers::Layer& root, const layers::Rect& within,
                                                                   double band_height, double offset) {
    std::map<int, std::vector<std::string>> bands;
    for (auto& drawn : drawn_layers(root, within)) {
        if (drawn.text.empty()) continue;
        double mid = drawn.rect.origin.y + drawn.rect.size.height / 2 - within.origin.y + offset;
        bands[int(std::floor(mid / band_height))].push_back(drawn.text);
    }
    return bands;
}

// Forgets the nodes a renderer keeps for the tree, so that the next frame draws all of it from scratch.
inline void drop_render_caches(layers::Layer& root) {
    root.render_cache.reset();
    for (auto& child : root.sublayers()) drop_render_caches(*child);
}

}  // namespace vantor::test
