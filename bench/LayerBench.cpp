// The layer engine under a list-sized load: 200 rows of 10 layers (4 of them text), laid out by constraints
// and rendered to GSK nodes through the cache, as the host widget does for each frame; against a plain
// renderer that builds the same tree as GSK nodes from scratch each frame, with the geometry written out by
// hand. Goals: one changed row under 2 ms a frame, a full relayout under 8 ms, on one core.
//   bench_layers [rounds]
#include <pango/pangocairo.h>

#include <array>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"

#include "Platform/Layers/TextLayer.h"
#include "Platform/Layers/Transaction.h"
#include "Platform/Layers/ui/LayerRenderer.h"

using namespace vantor::layers;
using A = ConstraintAttribute;

namespace {

// The engine and the baseline both build from these two values, so a list is 200 * 56 = 11200
// units tall and row 3 starts at y 168.
constexpr int rows = 200;
constexpr double row_height = 56;

// Takes the offset before the scale, the reverse of the Constraint constructor, because most calls
// give only an offset. A scale of 0 drops the source's value and leaves the offset as a fixed
// size: width with offset 60 and scale 0 is 60 at any row width.
ConstraintPtr c(A attribute, const std::string& source, A source_attribute, double offset = 0, double scale = 1) {
    return std::make_shared<Constraint>(attribute, source, source_attribute, scale, offset);
}

// The name does more than label the layer: the constraints of its siblings refer to it, and the
// one-row benchmark finds the subject by it. Renaming a layer means changing those strings too.
std::shared_ptr<TextLayer> text(const std::string& name, const std::string& value, double size) {
    auto t = TextLayer::make();
    t->set_name(name);
    t->set_string(value);
    t->set_font_size(size);
    t->set_truncation_mode(TextTruncation::end);
    t->set_contents_scale(2);
    return t;
}

// One message row: background, avatar, unread dot, sender, date, subject, snippet, two icons, separator.
LayerPtr make_row(int index, double width) {
    auto row = Layer::make();
    row->set_frame({0, index * row_height, width, row_height});
    row->set_layout_manager(std::make_shared<ConstraintLayoutManager>());
    row->set_background_color(Color::white(1));
    row->set_masks_to_bounds(true);

    // Other layers hang from the avatar, so it needs its name. At x 24 and centred in a row of 56,
    // its centre is 24 + 18 = 42 across and 28 down, which is where the slide in
    // animation_200_layers ends.
    auto avatar = Layer::make();
    avatar->set_name("avatar");
    avatar->set_frame({0, 0, 36, 36});
    avatar->set_corner_radius(18);
    avatar->set_background_color(Color::rgb(0.3, 0.5, 0.9));
    avatar->set_constraints({c(A::min_x, "superlayer", A::min_x, 24), c(A::mid_y, "superlayer", A::mid_y)});
    auto dot = Layer::make();
    dot->set_frame({0, 0, 8, 8});
    dot->set_corner_radius(4);
    dot->set_background_color(Color::rgb(0.9, 0.1, 0.3));
    dot->set_constraints({c(A::min_x, "superlayer", A::min_x, 8), c(A::mid_y, "superlayer", A::mid_y)});
    // The date's right edge is 12 in from the row's and its width is fixed, so in a row of 800 it
    // spans 728 to 788. The sender ends 8 before it, at 720, and so follows the date when the row
    // is resized.
    auto date = text("date", "12:4" + std::to_string(index % 10), 11);
    date->set_alignment_mode(TextAlignment::right);
    date->set_constraints({c(A::max_x, "superlayer", A::max_x, -12), c(A::width, "superlayer", A::width, 60, 0),
                           c(A::min_y, "superlayer", A::min_y, 6), c(A::height, "superlayer", A::height, 16, 0)});
    // Sender, subject and snippet form a chain: the sender starts at 24 + 36 + 10 = 70, and the
    // two below take their left edge from it. Downwards, 5 + 18 + 1 puts the subject at 24, and 24
    // + 16 + 1 puts the snippet at 41. PlainList::row_node has these results written in as
    // numbers, so a change here must be made there too.
    auto sender = text("sender", "Sender number " + std::to_string(index), 13);
    sender->set_bold(true);
    sender->set_constraints({c(A::min_x, "avatar", A::max_x, 10), c(A::max_x, "date", A::min_x, -8),
                             c(A::min_y, "superlayer", A::min_y, 5), c(A::height, "superlayer", A::height, 18, 0)});
    auto subject = text("subject", "Subject of message " + std::to_string(index) + " about the weekly plan", 12);
    subject->set_constraints({c(A::min_x, "sender", A::min_x), c(A::max_x, "superlayer", A::max_x, -40),
                              c(A::min_y, "sender", A::max_y, 1), c(A::height, "superlayer", A::height, 16, 0)});
    auto snippet = text("snippet", "A first line of the body, cut where the row ends so it never wraps", 11);
    snippet->set_constraints({c(A::min_x, "sender", A::min_x), c(A::max_x, "superlayer", A::max_x, -40),
                              c(A::min_y, "subject", A::max_y, 1), c(A::height, "superlayer", A::height, 14, 0)});
    // Both icons are 14 high and centred 6 below the row's middle, so their top is 28 + 6 - 7 =
    // 27. In a row of 800 the star starts at 772 and the clip at 760, just where subject and
    // snippet end.
    auto star = Layer::make();
    star->set_frame({0, 0, 14, 14});
    star->set_background_color(Color::rgb(1, 0.8, 0));
    star->set_constraints({c(A::max_x, "superlayer", A::max_x, -14), c(A::mid_y, "superlayer", A::mid_y, 6)});
    auto clip = Layer::make();
    clip->set_frame({0, 0, 10, 14});
    clip->set_border_width(1);
    clip->set_constraints({c(A::max_x, "superlayer", A::max_x, -30), c(A::mid_y, "superlayer", A::mid_y, 6)});
    auto separator = Layer::make();
    separator->set_background_color(Color::white(0.85));
    separator->set_constraints({c(A::min_x, "superlayer", A::min_x, 70), c(A::max_x, "superlayer", A::max_x),
                                c(A::max_y, "superlayer", A::max_y), c(A::height, "superlayer", A::height, 1, 0)});
    for (auto& l : std::initializer_list<LayerPtr>{avatar, dot, date, sender, subject, snippet, star, clip, separator}) {
        row->add_sublayer(l);
    }
    return row;  // 10 layers with the row itself
}

// The engine's side of each comparison. rows_ points at the same layers that hang under root, so a
// benchmark can change a row directly and then call frame() to bring the tree up to date and
// render it.
struct List {
    LayerPtr root = Layer::make();
    std::vector<LayerPtr> rows_;
    LayerRenderer renderer;
    double clock = 1000;

    List() {
        ScopedTransaction quiet(true);
        root->set_frame({0, 0, 800, rows * row_height});
        root->set_tree_live(true);
        for (int i = 0; i < rows; ++i) {
            rows_.push_back(make_row(i, 800));
            root->add_sublayer(rows_.back());
        }
        // Renders once before any timing starts, so the measured frames begin with a tree that has
        // been laid out and a renderer that has already seen it.
        frame();
    }
    // What the host does for one frame.
    void frame() {
        // Animations move first, then layout settles the geometry, and the renderer reads the
        // result; rendering earlier would show the state of the frame before. The caller owns the
        // node it gets back and releases it at once, so the time covers building nodes and not
        // drawing them to a surface.
        Layer::advance_animations(*root, clock);
        root->layout_if_needed();
        if (GskRenderNode* node = renderer.render(*root, clock)) gsk_render_node_unref(node);
    }
};

// The baseline: the same rows as plain GSK nodes, all of them built again every frame.
class PlainList {
public:
    // row_node reads the width directly, but the Pango layouts keep their own copy. After changing
    // it, call relayout() before frame(), or the texts are still cut for the old width.
    double width = 800;
    // The left edge of the avatar, equal to the constraint's offset in make_row. The animation
    // benchmark overwrites it for each frame.
    double avatar_x = 24;

    PlainList() {
        // The default font map belongs to Pango and is not released here; the context made from it
        // is owned and goes in the destructor.
        context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
        for (int i = 0; i < rows; ++i) {
            // The order fixes the indices used by set_subject, relayout and row_node: 0 date, 1
            // sender, 2 subject, 3 snippet. Strings and sizes repeat those of make_row so that
            // both sides shape the same text.
            texts_.push_back({text("12:4" + std::to_string(i % 10), 11, false, true),
                              text("Sender number " + std::to_string(i), 13, true, false),
                              text("Subject of message " + std::to_string(i) + " about the weekly plan", 12, false, false),
                              text("A first line of the body, cut where the row ends so it never wraps", 11, false, false)});
        }
        relayout();
    }
    ~PlainList() {
        for (auto& row : texts_) {
            for (auto* layout : row) g_object_unref(layout);
        }
        g_object_unref(context_);
    }

    void set_subject(int row, const std::string& value) {
        // Setting the text makes Pango drop the lines it had worked out for this layout, so the
        // next frame lays out this one text again while the others keep theirs.
        pango_layout_set_text(texts_[std::size_t(row)][2], value.c_str(), -1);
    }
    // The text widths follow the row width.
    void relayout() {
        for (auto& row : texts_) {
            // These are the widths the constraints arrive at. The sender runs from 70 to 80 before
            // the row's end, the subject and snippet from 70 to 40 before it, so a row of 800
            // gives 60, 650, 690 and 690. Pango counts in its own units, hence PANGO_SCALE.
            const double widths[] = {60, width - 150, width - 110, width - 110};
            for (int k = 0; k < 4; ++k) pango_layout_set_width(row[std::size_t(k)], int(widths[k] * PANGO_SCALE));
        }
    }
    void frame() {
        std::vector<GskRenderNode*> nodes;
        for (int i = 0; i < rows; ++i) nodes.push_back(translated(row_node(texts_[std::size_t(i)]), 0, i * row_height));
        GskRenderNode* root = gsk_container_node_new(nodes.data(), guint(nodes.size()));
        // The container holds its own reference to each child, so the ones from building are given
        // up here. Releasing the root then frees the whole tree, and nothing carries over to the
        // next frame except the layouts.
        for (auto* n : nodes) gsk_render_node_unref(n);
        gsk_render_node_unref(root);
    }

private:
    PangoContext* context_ = nullptr;
    std::vector<std::array<PangoLayout*, 4>> texts_;  // date, sender, subject, snippet

    // The absolute size is in device units, not points, to match the sizes given to the text
    // layers. The layout copies the font description, so that can be freed at once. A height of 0
    // limits the text to one line, and the ellipsis takes effect only once relayout() has set a
    // width.
    PangoLayout* text(const std::string& value, double size, bool bold, bool right) {
        PangoLayout* layout = pango_layout_new(context_);
        PangoFontDescription* font = pango_font_description_new();
        pango_font_description_set_family(font, "Sans");
        pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
        if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        pango_layout_set_text(layout, value.c_str(), -1);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_height(layout, 0);
        if (right) pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
        return layout;
    }

    // Takes over the caller's reference to the child and returns one that the caller must release.
    static GskRenderNode* translated(GskRenderNode* child, double x, double y) {
        graphene_point_t offset = GRAPHENE_POINT_INIT(float(x), float(y));
        GskTransform* transform = gsk_transform_translate(nullptr, &offset);
        // GSK represents the identity transform as null, and a move by (0, 0) yields just that.
        // Row 0 comes this way and is returned unwrapped.
        if (!transform) return child;
        GskRenderNode* node = gsk_transform_node_new(child, transform);
        gsk_transform_unref(transform);
        gsk_render_node_unref(child);
        return node;
    }
    // The caller owns the returned node. With a radius the colour is wrapped in a rounded clip, so
    // the avatar, 36 wide with radius 18, becomes a circle; without one the extra node is spared.
    static GskRenderNode* fill(double x, double y, double w, double h, Color c, double radius = 0) {
        graphene_rect_t r = GRAPHENE_RECT_INIT(float(x), float(y), float(w), float(h));
        GdkRGBA rgba{float(c.red), float(c.green), float(c.blue), float(c.alpha)};
        GskRenderNode* node = gsk_color_node_new(&rgba, &r);
        if (radius <= 0) return node;
        GskRoundedRect rounded;
        gsk_rounded_rect_init_from_rect(&rounded, &r, float(radius));
        GskRenderNode* clip = gsk_rounded_clip_node_new(node, &rounded);
        gsk_render_node_unref(node);
        return clip;
    }
    static GskRenderNode* text_node(PangoLayout* layout, double x, double y) {
        GtkSnapshot* snapshot = gtk_snapshot_new();
        graphene_point_t origin = GRAPHENE_POINT_INIT(float(x), float(y));
        // A layout is drawn at the snapshot's origin, so its place is set by moving the origin
        // first. Turning the snapshot into a node also frees it.
        gtk_snapshot_translate(snapshot, &origin);
        GdkRGBA black{0, 0, 0, 1};
        gtk_snapshot_append_layout(snapshot, layout, &black);
        return gtk_snapshot_free_to_node(snapshot);
    }
    // Works in the row's own coordinates, with the top at 0; frame() adds the row's offset through
    // translated().
    GskRenderNode* row_node(const std::array<PangoLayout*, 4>& t) const {
        const double w = width;
        graphene_rect_t box = GRAPHENE_RECT_INIT(0, 0, float(w), float(row_height));
        GskRoundedRect frame;
        gsk_rounded_rect_init_from_rect(&frame, &box, 0);
        float widths[4] = {1, 1, 1, 1};
        GdkRGBA black{0, 0, 0, 1};
        GdkRGBA colors[4] = {black, black, black, black};
        graphene_rect_t clip_box = GRAPHENE_RECT_INIT(float(w - 40), 27, 10, 14);
        GskRoundedRect clip_frame;
        gsk_rounded_rect_init_from_rect(&clip_frame, &clip_box, 0);
        // Listed in painting order, background first. The numbers are the constraints of make_row
        // solved by hand: the date starts at w - 12 - 60 = w - 72, the avatar's top is 28 - 18 =
        // 10, and the separator lies at 56 - 1 = 55.
        GskRenderNode* parts[] = {
            fill(0, 0, w, row_height, Color::white(1)),
            fill(avatar_x, 10, 36, 36, Color::rgb(0.3, 0.5, 0.9), 18),
            fill(8, 24, 8, 8, Color::rgb(0.9, 0.1, 0.3), 4),
            text_node(t[0], w - 72, 6),
            text_node(t[1], 70, 5),
            text_node(t[2], 70, 24),
            text_node(t[3], 70, 41),
            fill(w - 28, 27, 14, 14, Color::rgb(1, 0.8, 0)),
            gsk_border_node_new(&clip_frame, widths, colors),
            fill(70, 55, w - 70, 1, Color::white(0.85)),
        };
        GskRenderNode* body = gsk_container_node_new(parts, G_N_ELEMENTS(parts));
        for (auto* n : parts) gsk_render_node_unref(n);
        // Matches the row layer's masking to its bounds, so that both trees carry a clip for each
        // row.
        GskRenderNode* clipped = gsk_clip_node_new(body, &box);
        gsk_render_node_unref(body);
        return clipped;
    }
};

// Per-frame medians of the engine and the baseline, frames at a time, over rounds samples.
bench::Comparison per_frame(int rounds, const std::function<void()>& subject, const std::function<void()>& baseline) {
    // Each sample times ten frames together, and the result is divided by ten again below, so the
    // callers get seconds for a single frame.
    constexpr int frames = 10;
    auto c = bench::compare(
        rounds, [&] { for (int i = 0; i < frames; ++i) subject(); }, [&] { for (int i = 0; i < frames; ++i) baseline(); });
    return {c.subject / frames, c.baseline / frames};
}

void one_row_changed(int rounds) {
    List list;
    PlainList plain;
    // Each side counts its own frames, so both go through the same sequence of rows and texts
    // however their runs are interleaved. The text uses the full count: frame 200 returns to row 0
    // but writes "Changed subject 200", so it is a real change.
    int n = 0, m = 0;
    auto c = per_frame(
        rounds,
        [&] {
            ScopedTransaction quiet(true);
            // The cast holds because make_row creates the layer named "subject" with text(), which
            // returns a TextLayer.
            auto* subject = static_cast<TextLayer*>(list.rows_[size_t(n % rows)]->sublayer_named("subject"));
            subject->set_string("Changed subject " + std::to_string(n++));
            list.frame();
        },
        [&] {
            plain.set_subject(m % rows, "Changed subject " + std::to_string(m));
            ++m;
            plain.frame();
        });
    bench::print("one changed row (" + std::to_string(list.renderer.rebuilt_last_frame()) + " nodes rebuilt)", 1, c, 0.5);
    std::printf("  frame %.3f ms (goal < 2 ms) %s\n", c.subject * 1e3, c.subject < 2e-3 ? "ok" : "OVER");
}

// Every row lays out again at the same size (a reload of the list).
void full_relayout_same_size(int rounds) {
    List list;
    PlainList plain;
    auto c = per_frame(
        rounds,
        [&] {
            // Only the rows are marked, with their bounds left alone, so the layout work is
            // measured without any change of size.
            for (auto& row : list.rows_) row->set_needs_layout();
            list.frame();
        },
        [&] {
            plain.relayout();
            plain.frame();
        });
    bench::print("full relayout, same size", 1, c, 2.0);
    std::printf("  frame %.3f ms (goal < 8 ms) %s\n", c.subject * 1e3, c.subject < 8e-3 ? "ok" : "OVER");
}

// The window width changes: every row and its text layers change size and text is laid out again.
void full_relayout_resize(int rounds) {
    List list;
    PlainList plain;
    double width = 800;
    auto c = per_frame(
        rounds,
        [&] {
            ScopedTransaction quiet(true);
            // Switching between 760 and 800 makes every frame a real resize. The exact comparison
            // is sound because the variable is only ever given these two values.
            width = width == 800 ? 760 : 800;
            for (auto& row : list.rows_) row->set_bounds({0, 0, width, row_height});
            list.frame();
        },
        [&] {
            plain.width = plain.width == 800 ? 760 : 800;
            plain.relayout();
            plain.frame();
        });
    bench::print("full relayout, resize", 1, c, 2.0);
    std::printf("  frame %.3f ms (goal < 8 ms) %s\n", c.subject * 1e3, c.subject < 8e-3 ? "ok" : "OVER");
}

// 200 layers (one per row, the avatars) slide at once; each frame advances the clock by 1/60 s.
void animation_200_layers(int rounds) {
    List list;
    // Set before the animations are added, so that time read from AnimationClock agrees with the
    // clock that frame() passes on. The source refers to the local list and must be taken away
    // before the list goes.
    AnimationClock::set_source([&] { return list.clock; });
    for (auto& row : list.rows_) {
        Animation slide;
        slide.key_path = "position";
        // These are positions of the avatar's centre, not of its left edge.
        slide.from = Point{-100, 28};
        slide.to = Point{42, 28};
        slide.duration = 1e9;  // runs for the whole benchmark
        row->sublayer_named("avatar")->add_animation(slide, "slide");
    }
    PlainList plain;
    double start = list.clock, clock = list.clock;
    auto c = per_frame(
        rounds,
        [&] {
            list.clock += 1.0 / 60;
            list.frame();
        },
        [&] {
            clock += 1.0 / 60;
            // The same slide worked out by hand: 142 is the distance from -100 to 42, and 18, half
            // the avatar's width, turns the centre into the left edge that row_node expects. At
            // the start this gives -118.
            plain.avatar_x = -100 + 142 * (clock - start) / 1e9 - 18;
            plain.frame();
        });
    bench::print("animation of 200 layers (" + std::to_string(list.renderer.rebuilt_last_frame()) + " nodes rebuilt)", 1, c,
                 1.0);
    // Without this the clock would keep a function that refers to a list destroyed on return.
    AnimationClock::set_source(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0, and it and negative values are raised to 1, so at
    // least one round is asked for.
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    one_row_changed(rounds);
    full_relayout_same_size(rounds);
    full_relayout_resize(rounds);
    animation_200_layers(rounds);
    return 0;
}
