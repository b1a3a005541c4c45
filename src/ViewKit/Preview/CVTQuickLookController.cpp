#include "CVTQuickLookController.h"

namespace vantor {

CVTQuickLookController::CVTQuickLookController() {
    preferred_width = 800;
    preferred_height = 600;
}

std::shared_ptr<CVTQuickLookController> CVTQuickLookController::attach_to_responder(Gtk::Widget& responder) {
    auto controller = std::make_shared<CVTQuickLookController>();
    controller->responder_ = &responder;
    DesktopPreviewer::shared();  // asks the bus now, so the first Space knows the answer
    std::weak_ptr<CVTQuickLookController> weak = controller;
    responder.signal_destroy().connect([weak] {
        if (auto alive = weak.lock()) alive->responder_ = nullptr;
    });
    attach_preview_controller(responder, controller);
    return controller;
}

void CVTQuickLookController::show(const std::filesystem::path& file_url, std::string title) {
    url = file_url;
    this->title = std::move(title);
    auto& previewer = DesktopPreviewer::shared();
    if (previewer.available()) {
        auto* window = responder_ ? dynamic_cast<Gtk::Window*>(responder_->get_root()) : nullptr;
        previewer.show_file(file_url, window, std::static_pointer_cast<DesktopPreviewerClient>(shared_from_this()));
        return;
    }
    show_in_panel();
}

void CVTQuickLookController::show_in_panel() {
    auto* panel = PreviewPanel::shared();
    if (!panel) return;
    auto self = shared_from_this();
    if (panel->is_visible()) {
        // Another controller may have taken the panel meanwhile: this file is what the user asked for.
        if (panel->current_controller() != self) panel->take_control(self);
        panel->reload_data();
        panel->make_key_and_order_front();
        return;
    }
    if (responder_) {
        // The chain starts at the focused widget of the responder's window, as key events do.
        Gtk::Widget* start = responder_;
        if (auto* window = dynamic_cast<Gtk::Window*>(responder_->get_root())) {
            if (auto* focus = window->get_focus()) start = focus;
        }
        panel->update_controller(*start);
    }
    // Not reachable from the focus (it sits on another branch): it takes the panel itself.
    if (panel->current_controller() != self) panel->take_control(self);
    panel->reload_data();
    panel->make_key_and_order_front();
}

bool CVTQuickLookController::accepts_preview_panel_control(PreviewPanel&) { return true; }

void CVTQuickLookController::begin_preview_panel_control(PreviewPanel& panel) {
    auto self = shared_from_this();
    panel.set_data_source(std::static_pointer_cast<PreviewPanelDataSource>(self));
    panel.set_delegate(std::static_pointer_cast<PreviewPanelDelegate>(self));
}

void CVTQuickLookController::end_preview_panel_control(PreviewPanel&) {}

std::size_t CVTQuickLookController::number_of_preview_items(PreviewPanel&) { return url ? 1 : 0; }

std::optional<PreviewPanelItem> CVTQuickLookController::preview_item_at(PreviewPanel&, std::size_t) {
    if (!url) return std::nullopt;
    return PreviewPanelItem{*url, title, -1};
}

bool CVTQuickLookController::preview_panel_handle_key(PreviewPanel&, const PreviewPanelKey& key) {
    auto delegate = quick_look_delegatex.lock();
    return delegate && delegate->preview_panel_handle_event(key);
}

void CVTQuickLookController::previewer_selection_event(Gtk::DirectionType direction) {
    unsigned keyval = direction == Gtk::DirectionType::LEFT    ? GDK_KEY_Left
                      : direction == Gtk::DirectionType::RIGHT ? GDK_KEY_Right
                                                               : 0;
    auto delegate = quick_look_delegatex.lock();
    if (keyval && delegate) delegate->preview_panel_handle_event({keyval, Gdk::ModifierType{}});
}

void CVTQuickLookController::previewer_failed(const std::filesystem::path& file) {
    // Only the file still asked for: an older show's failure must not open it over a newer one.
    if (url == file) show_in_panel();
}

}  // namespace vantor
