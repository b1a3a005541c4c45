// The layer table under a 100,000-row list, beside GTK's own list view (a GtkListView with a signal factory over
// a GtkStringList) doing the same in the same run: one scroll frame (layout plus a snapshot of the rows in view)
// and the rows each has made; a batch of 100 deletions and insertions, animated, with the time of every frame;
// and the memory of the list beyond its row model at 1,000 and at 100,000 rows. Goals: a scroll frame under
// 2 ms, an animated frame under 4 ms and the worst within 2x the list view's worst, rows made equal to the rows
// in view plus a small constant, and memory that does not grow with the rows. Needs a display; without one it
// runs itself again under xvfb-run.
//   bench_table [rounds [scroll|batches|memory]]
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "BenchSupport.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Layers/Transaction.h"
#include "Platform/Layers/ui/LayerRenderer.h"
#include "ViewKit/Controls/LUMLabelView.h"
#include "ViewKit/Table/LUMTableView.h"

using namespace vantor;

namespace {

constexpr double row_height = 30, view_width = 400, view_height = 600;
constexpr int big = 100000;

// Bytes the heap has handed out.
double heap_in_use() { return double(mallinfo2().uordblks); }

std::vector<std::string> row_texts(int count) {
    std::vector<std::string> texts;
    texts.reserve(size_t(count));
    for (int i = 0; i < count; ++i) texts.push_back("Row " + std::to_string(i));
    return texts;
}

void drain_main_context() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// --- the layer table --------------------------------------------------------------------------------------

class TextRow : public LUMRowView {
public:
    std::shared_ptr<LUMLabelView> label;
    void row_created() override {
        label = lum_make<LUMLabelView>();
        label->custom_color = true;
        add_sub_view(label);
        label->set_frame({8, 7, view_width - 16, 16});
        label->text_layer->set_font_size(12);
    }
};

class Rows : public LUMTableViewProtocol {
public:
    std::vector<std::string> texts;
    int number_of_rows(LUMTableView&) override { return int(texts.size()); }
    RowViewPtr make_row_view(LUMTableView&) override { return lum_make<TextRow>(); }
    RowViewPtr row_view_for_row(LUMTableView& table, int row) override {
        auto view = std::static_pointer_cast<TextRow>(table.get_unused_row(row));
        view->label->text_layer->set_string(texts[size_t(row)]);
        return view;
    }
};

struct LayerList {
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<LUMView> root = lum_make<LUMView>();
    std::shared_ptr<LUMTableView> table = lum_make<LUMTableView>();
    layers::LayerRenderer renderer;
    double clock = 1000;

    explicit LayerList(std::vector<std::string> texts) {
        rows->texts = std::move(texts);
        {
            layers::ScopedTransaction quiet(true);
            root->set_frame({0, 0, view_width, view_height});
            table->set_frame({0, 0, view_width, view_height});
            root->add_sub_view(table);
        }
        root->set_tree_live(true);
        table->row_height = row_height;
        table->table_delegatex = rows;
        table->reload_from_scratch();
        frame();
    }
    // What the host widget does for a frame.
    void frame() {
        layers::Layer::advance_animations(*root, clock);
        root->layout_if_needed();
        if (GskRenderNode* node = renderer.render(*root, clock)) gsk_render_node_unref(node);
    }
    void scroll_to(double y) {
        table->scroll_view->scroll_to(lum_scroll::programmatic, false, 0, y);
        frame();
    }
    int in_view() const { return int(table->visible_rows(0).size()); }
    static double model_bytes(const std::vector<std::string>& texts) {
        double before = heap_in_use();
        auto copy = std::make_shared<Rows>();
        copy->texts = texts;
        return heap_in_use() - before;
    }
};

// --- GTK's list view --------------------------------------------------------------------------------------

struct GtkList {
    GtkStringList* model = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* scrolled = nullptr;
    GdkPaintable* paintable = nullptr;
    int setups = 0;

    static GtkStringList* make_model(const std::vector<std::string>& texts) {
        GtkStringList* list = gtk_string_list_new(nullptr);
        std::vector<const char*> strings;
        for (auto& t : texts) strings.push_back(t.c_str());
        strings.push_back(nullptr);
        gtk_string_list_splice(list, 0, 0, strings.data());
        return list;
    }
    static double model_bytes(const std::vector<std::string>& texts) {
        double before = heap_in_use();
        GtkStringList* list = make_model(texts);
        double used = heap_in_use() - before;
        g_object_unref(list);
        return used;
    }

    explicit GtkList(const std::vector<std::string>& texts) {
        model = make_model(texts);
        GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
        g_signal_connect(factory, "setup", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item, gpointer self) {
                             GtkWidget* label = gtk_label_new("");
                             gtk_widget_set_size_request(label, -1, int(row_height));
                             gtk_label_set_xalign(GTK_LABEL(label), 0);
                             gtk_list_item_set_child(item, label);
                             ++static_cast<GtkList*>(self)->setups;
                         }),
                         this);
        g_signal_connect(factory, "bind", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item, gpointer) {
                             auto* text = GTK_STRING_OBJECT(gtk_list_item_get_item(item));
                             gtk_label_set_text(GTK_LABEL(gtk_list_item_get_child(item)), gtk_string_object_get_string(text));
                         }),
                         nullptr);
        g_object_ref(model);  // the selection model takes one reference
        GtkWidget* list = gtk_list_view_new(GTK_SELECTION_MODEL(gtk_single_selection_new(G_LIST_MODEL(model))), factory);
        scrolled = gtk_scrolled_window_new();
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), list);
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), int(view_width), int(view_height));
        gtk_window_set_child(GTK_WINDOW(window), scrolled);
        gtk_window_present(GTK_WINDOW(window));
        while (!gtk_widget_get_mapped(scrolled)) g_main_context_iteration(nullptr, TRUE);
        drain_main_context();
        paintable = gtk_widget_paintable_new(scrolled);
        frame();
    }
    ~GtkList() {
        g_object_unref(paintable);
        gtk_window_destroy(GTK_WINDOW(window));
        drain_main_context();
        g_object_unref(model);
    }
    // Layout of the list at the window's size, then a snapshot of what it shows.
    void frame() {
        GtkAllocation box{0, 0, int(view_width), int(view_height)};
        gtk_widget_size_allocate(scrolled, &box, -1);
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, snapshot, view_width, view_height);
        if (GskRenderNode* node = gtk_snapshot_free_to_node(snapshot)) gsk_render_node_unref(node);
    }
    void scroll_to(double y) {
        gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled)), y);
        frame();
    }
};

// --- the figures ------------------------------------------------------------------------------------------

// Steady downward scrolling, three rows a frame, wrapping at the end.
void scroll_frames(int rounds) {
    LayerList ours(row_texts(big));
    GtkList gtk(row_texts(big));
    constexpr int frames = 20;
    double y1 = 0, y2 = 0;
    double end = big * row_height - view_height;
    auto c = bench::compare(
        rounds,
        [&] {
            for (int i = 0; i < frames; ++i) ours.scroll_to(y1 = y1 + 90 > end ? 0 : y1 + 90);
        },
        [&] {
            for (int i = 0; i < frames; ++i) gtk.scroll_to(y2 = y2 + 90 > end ? 0 : y2 + 90);
        });
    bench::Comparison per_frame{c.subject / frames, c.baseline / frames};
    bench::print("scroll frame, 100,000 rows", 1, per_frame, 2.0);
    std::printf("  frame %.3f ms (goal < 2 ms) %s\n", per_frame.subject * 1e3, per_frame.subject < 2e-3 ? "ok" : "OVER");
    // A jump far down and back makes nothing new either.
    ours.scroll_to(end / 2);
    ours.scroll_to(0);
    gtk.scroll_to(end / 2);
    gtk.scroll_to(0);
    std::printf("  rows made: layer table %d for %d in view (+%d); list view %d\n", ours.table->rows_made(), ours.in_view(),
                ours.table->rows_made() - ours.in_view(), gtk.setups);
}

// 50 deletions and 50 insertions around the rows in view, in the numbering before and after the change.
struct Batch {
    std::vector<int> deletes, inserts;
    std::vector<std::string> added;
};

Batch make_batch(int& next) {
    Batch b;
    for (int i = 0; i < 50; ++i) b.deletes.push_back(990 + 2 * i);
    for (int i = 0; i < 50; ++i) b.inserts.push_back(985 + 2 * i);
    for (int i = 0; i < 50; ++i) b.added.push_back("New row " + std::to_string(next++));
    return b;
}

template <class Edit>
void edit_model(const Batch& b, Edit&& remove_at, std::function<void(int, const std::string&)> insert_at) {
    for (auto it = b.deletes.rbegin(); it != b.deletes.rend(); ++it) remove_at(*it);
    for (size_t i = 0; i < b.inserts.size(); ++i) insert_at(b.inserts[i], b.added[i]);
}

// Each list runs alone: the list view's window would otherwise draw while the table's main queue turns.
void animated_batches(int rounds) {
    const double top = 1000 * row_height;
    std::vector<double> ours_frames, gtk_frames, ours_batch, gtk_batch;
    size_t frames_a_batch = 0;
    {
        LayerList ours(row_texts(big));
        ours.scroll_to(top);
        int next = big;
        layers::AnimationClock::set_source([&] { return ours.clock; });
        for (int round = -1; round < rounds; ++round) {  // round -1 warms up and is not counted
            if (round == 0) ours_frames.clear(), ours_batch.clear();
            Batch b = make_batch(next);
            auto& texts = ours.rows->texts;
            edit_model(b, [&](int row) { texts.erase(texts.begin() + row); },
                       [&](int row, const std::string& text) { texts.insert(texts.begin() + row, text); });
            // The table hears of the batch; its animation runs on the main queue, frame by frame.
            ours_batch.push_back(bench::seconds_of([&] {
                CVTLUMSingleTableUpdater batch;
                batch.to_delete = CVTLUMSingleTableUpdater::rows(b.deletes);
                batch.to_insert = CVTLUMSingleTableUpdater::rows(b.inserts);
                ours.table->apply_updater_changes(batch);
            }));
            size_t before = ours_frames.size();
            for (int guard = 0; guard < 600 && ours.table->is_animating_batches(); ++guard) {
                ours_frames.push_back(bench::seconds_of([&] {
                    drain_main_context();
                    ours.clock += 1.0 / 60;
                    ours.frame();
                }));
            }
            frames_a_batch = ours_frames.size() - before;
        }
        layers::AnimationClock::set_source(nullptr);
    }
    {
        GtkList gtk(row_texts(big));
        gtk.scroll_to(top);
        int next = big;
        for (int round = -1; round < rounds; ++round) {
            if (round == 0) gtk_frames.clear(), gtk_batch.clear();
            Batch b = make_batch(next);
            // The model's changes reach the list view through its signals as they are made.
            gtk_batch.push_back(bench::seconds_of([&] {
                edit_model(b, [&](int row) { gtk_string_list_remove(gtk.model, guint(row)); },
                           [&](int row, const std::string& text) {
                               const char* one[] = {text.c_str(), nullptr};
                               gtk_string_list_splice(gtk.model, guint(row), 0, one);
                           });
            }));
            for (size_t i = 0; i < std::max<size_t>(frames_a_batch, 1); ++i) {
                gtk_frames.push_back(bench::seconds_of([&] {
                    drain_main_context();
                    gtk.frame();
                }));
            }
        }
    }
    auto worst = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
    auto p95 = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
    };
    bench::print("batch of 100, handed over", 1, {bench::median(ours_batch), bench::median(gtk_batch)}, 2.0);
    // The list view does not animate: its frames after a batch only show the change, so only the worst frames
    // have a goal beside it.
    for (auto& [name, a, b] : {std::tuple{"animated frame, median", bench::median(ours_frames), bench::median(gtk_frames)},
                               std::tuple{"animated frame, 95th percentile", p95(ours_frames), p95(gtk_frames)},
                               std::tuple{"animated frame, worst", worst(ours_frames), worst(gtk_frames)}}) {
        std::printf("%-40s %10.2f ms | list view (no animation) %9.2f ms | ratio %6.2fx\n", name, a * 1e3, b * 1e3, b > 0 ? a / b : 0);
    }
    // The worst frames compare: the list view's worst is where it lays out the changed rows at once.
    bool worst_within = worst(ours_frames) <= 2 * worst(gtk_frames);
    std::printf("  %zu frames a batch; worst frame %.3f ms (goal < 4 ms) %s; worst frame %.2fx the list view's (goal "
                "<= 2x) %s\n",
                frames_a_batch, worst(ours_frames) * 1e3, worst(ours_frames) < 4e-3 ? "ok" : "OVER",
                worst(gtk_frames) > 0 ? worst(ours_frames) / worst(gtk_frames) : 0, worst_within ? "ok" : "OVER");
}

// Heap taken by a list of the given rows beyond its row model, after a few scroll frames. The model is what the
// list holds of the rows when nothing shows them: the delegate's texts, GTK's string list.
template <class List>
double list_bytes(int count) {
    drain_main_context();
    auto texts = row_texts(count);
    double before = heap_in_use();
    double model = List::model_bytes(texts);
    before = heap_in_use();
    List list(texts);
    for (int i = 1; i <= 5; ++i) list.scroll_to(i * 900.0);
    drain_main_context();
    return heap_in_use() - before - model;
}

void memory() {
    list_bytes<GtkList>(1000);  // the first list view of a run sets up what every later one shares
    double ours_small = list_bytes<LayerList>(1000), ours_big = list_bytes<LayerList>(big);
    double gtk_small = list_bytes<GtkList>(1000), gtk_big = list_bytes<GtkList>(big);
    std::printf("%-40s layer table %8.0f KiB at 1,000 rows, %8.0f KiB at 100,000 (growth %+.0f KiB) | list view %8.0f KiB, "
                "%8.0f KiB (growth %+.0f KiB)\n",
                "memory beyond the row model", ours_small / 1024, ours_big / 1024, (ours_big - ours_small) / 1024, gtk_small / 1024,
                gtk_big / 1024, (gtk_big - gtk_small) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("G_SLICE", "always-malloc", 1);  // every allocation through malloc, so the heap counts it
    setenv("GTK_A11Y", "none", 0);
    if (!gtk_init_check()) return bench::rerun_under_xvfb(argc, argv);
    main_queue::adopt_current_thread();
    std::string only = argc > 2 ? argv[2] : "";
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (only.empty() || only == "scroll") scroll_frames(rounds);
    if (only.empty() || only == "batches") animated_batches(rounds);
    if (only.empty() || only == "memory") memory();
    return 0;
}
