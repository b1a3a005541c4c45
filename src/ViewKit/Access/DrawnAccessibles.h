#pragma once
#include <gtkmm/widget.h>

#include <memory>
#include <vector>

#include "LUMAccessibleInfo.h"
#include "Platform/Layers/Geometry.h"
#include "Platform/Layers/Layer.h"

namespace vantor {

// The drawn views of one host widget as screen readers see them. GTK 4.8 has no accessible object that is not a
// widget, so every drawn view that names itself (a row, a drawn button) gets a child widget of the host that
// draws nothing, takes neither pointer nor focus, and lies where the view is drawn, carrying its role, name and
// states. The host's description follows the current row, which is what GTK 4.8 offers in place of an
// announcement. Main thread only.
class DrawnAccessibles {
public:
    explicit DrawnAccessibles(Gtk::Widget& host);
    ~DrawnAccessibles();
    DrawnAccessibles(const DrawnAccessibles&) = delete;
    DrawnAccessibles& operator=(const DrawnAccessibles&) = delete;

    struct Entry {
        LUMAccessibleInfo info;
        layers::Rect rect;  // in the host's coordinates, clipped to what is shown
    };

    // The named views of the tree that are shown, top to bottom.
    static std::vector<Entry> collect(const layers::Layer& root);

    // Brings the children in line with the tree, soon (after the frame being made).
    void schedule(const layers::LayerPtr& root);
    // Brings the children in line with the tree now.
    void sync(const layers::Layer& root);
    // Gives each shown child its place; the host calls this from its own allocation.
    void allocate();
    // The host goes: its children leave first.
    void clear();

    const std::vector<Entry>& entries() const { return entries_; }

private:
    class Proxy;
    Gtk::Widget& host_;
    std::vector<Entry> entries_;
    std::vector<std::unique_ptr<Proxy>> proxies_;
    std::string description_;
    guint idle_ = 0;
    std::weak_ptr<layers::Layer> pending_root_;
};

}  // namespace vantor
