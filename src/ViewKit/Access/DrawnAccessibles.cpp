/*
 * Mirrors a tree of drawn layers as invisible child widgets that carry accessible roles, names and
 * states. schedule() defers to an idle callback that calls sync(); sync() gathers the entries with
 * collect(), matches them by index to the kept proxies and asks the host for a new allocation when
 * places change. The host's allocation must then call allocate(), which puts each visible proxy at
 * the place sync() stored.
 */
#include "DrawnAccessibles.h"

#include <algorithm>

#include "AccessibleWidget.h"
#include "ViewKit/Layers/LUMView.h"

namespace vantor {

// A child of the host that stands for one drawn view: it draws nothing and takes no input.
class DrawnAccessibles::Proxy : public Gtk::Widget {
public:
    // The role is set while the widget is still unrealized, the only time set_role can change it.
    // That is why sync() replaces a proxy whose role differs instead of updating it.
    explicit Proxy(GtkAccessibleRole role) : Glib::ObjectBase("VantorDrawnAccessible"), role_(role) {
        accessible::set_role(*this, role);
        set_can_target(false);
        set_focusable(false);
        set_can_focus(false);
    }
    GtkAccessibleRole role() const { return role_; }

    // Compares with what was last sent, so an unchanged view causes no accessibility updates; the
    // first call has nothing to compare with and sends the values in full. The current flag is not
    // sent here, since sync() turns it into the host's description.
    void show_info(const LUMAccessibleInfo& info) {
        if (shown_ && *shown_ == info) return;
        if (!shown_ || shown_->label != info.label) accessible::set_label(*this, info.label);
        if (!shown_ || shown_->selected != info.selected) accessible::set_selected(*this, info.selected);
        if (!shown_ || shown_->disabled != info.disabled) accessible::set_disabled(*this, info.disabled);
        if (info.pressed && (!shown_ || shown_->pressed != info.pressed)) accessible::set_pressed(*this, *info.pressed);
        if (!shown_ || shown_->has_popup != info.has_popup) accessible::set_has_popup(*this, info.has_popup);
        shown_ = info;
    }
    layers::Rect place;

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override {
        // Asking for no space keeps the proxies from influencing the host's size, and any
        // allocation satisfies a minimum of 0. A baseline of -1 means none.
        minimum = natural = 0;
        minimum_baseline = natural_baseline = -1;
    }

private:
    GtkAccessibleRole role_;
    std::optional<LUMAccessibleInfo> shown_;
};

namespace {

layers::Rect intersection(const layers::Rect& a, const layers::Rect& b) {
    double x0 = std::max(a.min_x(), b.min_x()), y0 = std::max(a.min_y(), b.min_y());
    double x1 = std::min(a.max_x(), b.max_x()), y1 = std::min(a.max_y(), b.max_y());
    // Rectangles that only touch count as apart: x ranges 0 to 10 and 10 to 20 give x0 = x1 = 10
    // and so an empty result.
    if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

// Walks depth first and drops a whole subtree when its layer is hidden, fully transparent or
// clipped away. The clip is passed by value, so a masking layer narrows it for its own sublayers
// and not for its siblings.
void visit(const layers::Layer& layer, const layers::Layer& root, layers::Rect clip, std::vector<DrawnAccessibles::Entry>& out) {
    if (layer.hidden() || layer.opacity() <= 0) return;
    layers::Rect bounds = layer.bounds();
    layers::Point origin = &layer == &root ? layers::Point{0, 0} : layer.convert_point_to(bounds.origin, &root);
    layers::Rect rect{origin.x, origin.y, bounds.size.width, bounds.size.height};
    if (layer.masks_to_bounds()) clip = intersection(clip, rect);
    if (clip.is_empty()) return;
    if (auto* view = dynamic_cast<const LUMView*>(&layer)) {
        LUMAccessibleInfo info = view->accessible_info();
        if (info.role != GTK_ACCESSIBLE_ROLE_NONE) {
            layers::Rect shown = intersection(clip, rect);
            if (!shown.is_empty()) out.push_back({std::move(info), shown});
            // A view with a role speaks for its contents, so the walk stops here even when the
            // view itself is out of sight.
            return;
        }
    }
    for (const auto& child : layer.sublayers()) visit(*child, root, clip, out);
}

}  // namespace

DrawnAccessibles::DrawnAccessibles(Gtk::Widget& host) : host_(host) {}

DrawnAccessibles::~DrawnAccessibles() { clear(); }

std::vector<DrawnAccessibles::Entry> DrawnAccessibles::collect(const layers::Layer& root) {
    std::vector<Entry> out;
    visit(root, root, root.bounds(), out);
    // Orders by top edge, then left edge: views at (50, 0), (0, 20) and (0, 0) come out as (0, 0),
    // (50, 0), (0, 20). Views with the same corner keep their tree order.
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        if (a.rect.min_y() != b.rect.min_y()) return a.rect.min_y() < b.rect.min_y();
        return a.rect.min_x() < b.rect.min_x();
    });
    return out;
}

// Calls made before the idle callback runs are merged into one sync of the latest root. The root
// is held weakly, so a tree that is gone by then is skipped.
void DrawnAccessibles::schedule(const layers::LayerPtr& root) {
    pending_root_ = root;
    if (idle_) return;
    // After the frame: its layout has placed the views.
    idle_ = g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<DrawnAccessibles*>(data);
            // Cleared before sync() so that a new schedule() can queue again, and so that clear()
            // does not remove a source that has already finished.
            self->idle_ = 0;
            if (auto root = self->pending_root_.lock()) self->sync(*root);
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void DrawnAccessibles::sync(const layers::Layer& root) {
    auto entries = collect(root);
    bool moved = entries.size() != entries_.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        // A replacement goes right after the preceding proxy, which keeps the order of the host's
        // children equal to the reading order of the entries.
        if (i < proxies_.size() && proxies_[i]->role() != entry.info.role) {
            proxies_[i]->unparent();
            proxies_[i].reset();
        }
        if (i >= proxies_.size()) proxies_.emplace_back();
        if (!proxies_[i]) {
            proxies_[i] = std::make_unique<Proxy>(entry.info.role);
            Gtk::Widget* before = i > 0 ? proxies_[i - 1].get() : nullptr;
            if (before) {
                proxies_[i]->insert_after(host_, *before);
            } else {
                proxies_[i]->insert_at_start(host_);
            }
        }
        auto& proxy = *proxies_[i];
        proxy.show_info(entry.info);
        if (!proxy.get_visible()) proxy.set_visible(true);
        if (!(proxy.place == entry.rect)) moved = true;
        proxy.place = entry.rect;
    }
    // Surplus proxies are hidden and kept for reuse: with 5 proxies and 3 entries, those at 3 and
    // 4 become invisible.
    for (size_t i = entries.size(); i < proxies_.size(); ++i) {
        if (proxies_[i] && proxies_[i]->get_visible()) proxies_[i]->set_visible(false);
    }
    // With no current entry the description becomes empty; with several, the last one wins.
    std::string description;
    for (const auto& entry : entries) {
        if (entry.info.current) description = entry.info.label;
    }
    if (description != description_) {
        description_ = description;
        accessible::set_description(host_, description);
    }
    entries_ = std::move(entries);
    if (moved) host_.queue_allocate();
}

void DrawnAccessibles::allocate() {
    for (auto& proxy : proxies_) {
        if (!proxy || !proxy->get_visible()) continue;
        const auto& r = proxy->place;
        // Coordinates are cut to whole pixels and sizes kept at 1 or more: a view at (10.7, 4.2)
        // of 0.4 by 20.9 is allocated at (10, 4) with 1 by 20.
        proxy->size_allocate(Gtk::Allocation(int(r.min_x()), int(r.min_y()), std::max(1, int(r.size.width)), std::max(1, int(r.size.height))), -1);
    }
}

// The pending callback holds a bare pointer to this object, so it has to be removed before the
// object dies. Proxies are unparented before they are destroyed, which needs the host to be still
// alive. A second call, such as the destructor's, finds nothing left to do.
void DrawnAccessibles::clear() {
    if (idle_) g_source_remove(idle_);
    idle_ = 0;
    for (auto& proxy : proxies_) {
        if (proxy) proxy->unparent();
    }
    proxies_.clear();
    entries_.clear();
}

}  // namespace vantor
