// The layer engine under a list-sized load: 200 rows of 10 layers (4 of them text), laid out by constraints
// and rendered to GSK nodes through the cache, as the host widget does for each frame. Goals: one changed row
// under 2 ms a frame, a full relayout under 8 ms, on one core.
#include <benchmark/benchmark.h>

#include <string>

#include "Platform/Layers/TextLayer.h"
#include "Platform/Layers/Transaction.h"
#include "Platform/Layers/ui/LayerRenderer.h"

using namespace vantor::layers;
using A = ConstraintAttribute;

namespace {

constexpr int rows = 200;
constexpr double row_height = 56;

ConstraintPtr c(A attribute, const std::string& source, A source_attribute, double offset = 0, double scale = 1) {
    return std::make_shared<Constraint>(attribute, source, source_attribute, scale, offset);
}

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
    auto date = text("date", "12:4" + std::to_string(index % 10), 11);
    date->set_alignment_mode(TextAlignment::right);
    date->set_constraints({c(A::max_x, "superlayer", A::max_x, -12), c(A::width, "superlayer", A::width, 60, 0),
                           c(A::min_y, "superlayer", A::min_y, 6), c(A::height, "superlayer", A::height, 16, 0)});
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
        frame();
    }
    // What the host does for one frame.
    void frame() {
        Layer::advance_animations(*root, clock);
        root->layout_if_needed();
        GskRenderNode* node = renderer.render(*root, clock);
        benchmark::DoNotOptimize(node);
        if (node) gsk_render_node_unref(node);
    }
};

void BM_FrameOneRowChanged(benchmark::State& state) {
    List list;
    int n = 0;
    for (auto _ : state) {
        ScopedTransaction quiet(true);
        auto* subject = static_cast<TextLayer*>(list.rows_[size_t(n % rows)]->sublayer_named("subject"));
        subject->set_string("Changed subject " + std::to_string(n++));
        list.frame();
    }
    state.counters["nodes rebuilt"] = list.renderer.rebuilt_last_frame();
}

// Every row lays out again at the same size (a reload of the list).
void BM_FullRelayoutSameSize(benchmark::State& state) {
    List list;
    for (auto _ : state) {
        for (auto& row : list.rows_) row->set_needs_layout();
        list.frame();
    }
}

// The window width changes: every row and its text layers change size and text is drawn again.
void BM_FullRelayoutResize(benchmark::State& state) {
    List list;
    double width = 800;
    for (auto _ : state) {
        ScopedTransaction quiet(true);
        width = width == 800 ? 760 : 800;
        for (auto& row : list.rows_) row->set_bounds({0, 0, width, row_height});
        list.frame();
    }
}

// 200 layers (one per row, the avatars) slide at once; each frame advances the clock by 1/60 s.
void BM_Animation200Layers(benchmark::State& state) {
    List list;
    AnimationClock::set_source([&] { return list.clock; });
    for (auto& row : list.rows_) {
        Animation slide;
        slide.key_path = "position";
        slide.from = Point{-100, 28};
        slide.to = Point{42, 28};
        slide.duration = 1e9;  // runs for the whole benchmark
        row->sublayer_named("avatar")->add_animation(slide, "slide");
    }
    for (auto _ : state) {
        list.clock += 1.0 / 60;
        list.frame();
    }
    state.counters["nodes rebuilt"] = list.renderer.rebuilt_last_frame();
    AnimationClock::set_source(nullptr);
}

}  // namespace

BENCHMARK(BM_FrameOneRowChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRelayoutSameSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRelayoutResize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Animation200Layers)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
