#pragma once
#include <gtkmm.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "PreviewContent.h"

namespace vantor {

class PreviewPanel;

// One file of the panel: where it is, the title to show and its size in bytes (-1: read from the file).
struct PreviewPanelItem {
    std::filesystem::path path;
    std::string title;
    std::int64_t size = -1;
};

// A key pressed in the panel.
struct PreviewPanelKey {
    unsigned keyval = 0;  // GDK_KEY_...
    Gdk::ModifierType modifiers{};
};

class PreviewPanelDataSource {
public:
    virtual ~PreviewPanelDataSource() = default;
    virtual std::size_t number_of_preview_items(PreviewPanel& panel) = 0;
    // None leaves the panel empty.
    virtual std::optional<PreviewPanelItem> preview_item_at(PreviewPanel& panel, std::size_t index) = 0;
};

class PreviewPanelDelegate {
public:
    virtual ~PreviewPanelDelegate() = default;
    // True when the delegate consumed the key; the panel then does nothing with it.
    virtual bool preview_panel_handle_key(PreviewPanel& panel, const PreviewPanelKey& key) = 0;
};

// What the panel looks for along the responder chain when it updates its controller.
class PreviewPanelController {
public:
    virtual ~PreviewPanelController() = default;
    virtual bool accepts_preview_panel_control(PreviewPanel& panel) = 0;
    // Typically sets itself as the panel's data source and delegate.
    virtual void begin_preview_panel_control(PreviewPanel& panel) = 0;
    virtual void end_preview_panel_control(PreviewPanel& panel) = 0;
};

// Puts a controller into a widget's place in the responder chain (the widget, then its parents up to its
// window). The widget holds it weakly; an empty pointer takes it out.
void attach_preview_controller(Gtk::Widget& responder, std::weak_ptr<PreviewPanelController> controller);
std::shared_ptr<PreviewPanelController> preview_controller_of(Gtk::Widget& responder);

// The shared preview window: shows one item of its data source at a time (an image, the start of a text, or
// the file's icon, name and size with "Open With…"), Left and Right move between the items, Space and Escape
// close it. Keys go to the delegate first. Main thread only.
class PreviewPanel {
public:
    // Made on first use; none when there is no display.
    static PreviewPanel* shared();
    static bool shared_exists();

    void set_data_source(std::weak_ptr<PreviewPanelDataSource> data_source);
    void set_delegate(std::weak_ptr<PreviewPanelDelegate> delegate);
    std::shared_ptr<PreviewPanelDataSource> data_source() const { return data_source_.lock(); }
    std::shared_ptr<PreviewPanelDelegate> delegate() const { return delegate_.lock(); }

    // Walks the responder chain from the widget up; the first controller that accepts takes control (the
    // one before ends its control). Without one the panel keeps its controller. The caller reloads the data.
    void update_controller(Gtk::Widget& from);
    // Hands control to the controller directly. The caller reloads the data.
    void take_control(const std::shared_ptr<PreviewPanelController>& controller);
    std::shared_ptr<PreviewPanelController> current_controller() const { return controller_.lock(); }

    // Asks the data source again and shows its item at the index given, else at the current one (an index past
    // the end shows the last item).
    void reload_data(std::optional<std::size_t> index = std::nullopt);
    void make_key_and_order_front();
    void close();
    bool is_visible() const;

    std::size_t current_index() const { return index_; }
    void set_current_index(std::size_t index);

    // The routing of a key: the delegate first, then the panel's own keys. True when someone used it.
    bool handle_key(const PreviewPanelKey& key);

    preview_content_kind shown_kind() const { return kind_; }
    const std::optional<PreviewPanelItem>& shown_item() const { return item_; }
    Gtk::Window& window() { return window_; }

private:
    PreviewPanel();
    void show_item();
    // Puts the content in the window, the keyboard focus with it.
    void set_content(Gtk::Widget& content);
    bool handle_own_key(const PreviewPanelKey& key);
    void choose_application();

    Gtk::Window window_;
    Gtk::Label title_;
    Gtk::Button open_with_;
    Gtk::Box empty_;
    std::unique_ptr<Gtk::AppChooserDialog> chooser_;
    std::weak_ptr<PreviewPanelDataSource> data_source_;
    std::weak_ptr<PreviewPanelDelegate> delegate_;
    std::weak_ptr<PreviewPanelController> controller_;
    std::size_t index_ = 0;
    std::size_t count_ = 0;
    std::optional<PreviewPanelItem> item_;
    preview_content_kind kind_ = preview_content_kind::none;
};

}  // namespace vantor
