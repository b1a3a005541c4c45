/*
 * Presents a list of attachments either in the desktop's previewer or in the shared panel.
 * show_preview stores the list and a clamped index, then picks the route; the previewer gets one
 * file at a time and reports arrows and failures back, while the panel pulls items through the
 * data source methods. Both routes read items_ and current_, and a failure in the previewer falls
 * back to the panel.
 */
#include "AttachmentPreviewWindow.h"

#include <algorithm>

#include "Core/Singletons/Log.h"

namespace vantor {

void AttachmentPreviewWindow::install(Services& services) {
    services.hooks<AttachmentPreviewHooks>().object = std::make_shared<AttachmentPreviewWindow>();
    DesktopPreviewer::of(services);  // asks the bus now, so the first preview knows the answer
}

void AttachmentPreviewWindow::show_preview(std::vector<AttachmentPreviewItem> items, std::size_t current) {
    items_ = std::move(items);
    // Clamps to the last item: index 7 of 3 items becomes 2. The empty case is split off because
    // size() - 1 would wrap around.
    current_ = std::min(current, items_.empty() ? 0 : items_.size() - 1);
    if (items_.empty()) return close_preview();
    if (DesktopPreviewer::shared().available()) return show_in_previewer();
    show_in_panel();
}

void AttachmentPreviewWindow::show_in_previewer() {
    GApplication* application = g_application_get_default();
    // The type check also covers a missing default application, since it is false for null; the
    // file is then shown without a parent window.
    GtkWindow* active = GTK_IS_APPLICATION(application) ? gtk_application_get_active_window(GTK_APPLICATION(application)) : nullptr;
    DesktopPreviewer::shared().show_file(items_[current_].path, active ? Glib::wrap(active) : nullptr,
                                         std::static_pointer_cast<DesktopPreviewerClient>(shared_from_this()));
}

void AttachmentPreviewWindow::show_in_panel() {
    auto* panel = PreviewPanel::shared();
    if (!panel) {
        log_warn("attachment_preview no display");
        return;
    }
    // Control comes before the reload, because begin_preview_panel_control is where this object
    // becomes the panel's data source.
    panel->take_control(shared_from_this());
    panel->reload_data(current_);
    panel->make_key_and_order_front();
}

void AttachmentPreviewWindow::close_preview() {
    DesktopPreviewer::shared().close(this);
    // The panel is shared, so it is closed only while this object controls it.
    if (controls_panel()) PreviewPanel::shared()->close();
}

bool AttachmentPreviewWindow::preview_visible() const {
    return DesktopPreviewer::shared().visible_for(this) || (controls_panel() && PreviewPanel::shared()->is_visible());
}

void AttachmentPreviewWindow::previewer_selection_event(Gtk::DirectionType direction) {
    // As the panel's own arrows: one item on, kept at the ends.
    std::size_t at = current_;
    if (direction == Gtk::DirectionType::LEFT && at > 0) --at;
    // Written as at + 1 so that an empty list does not wrap around. With 3 items, Right at index 2
    // stays there and nothing is shown again.
    if (direction == Gtk::DirectionType::RIGHT && at + 1 < items_.size()) ++at;
    if (at == current_) return;
    current_ = at;
    show_in_previewer();
}

void AttachmentPreviewWindow::previewer_failed(const std::filesystem::path& file) {
    // A late failure for a file the user has already moved away from is ignored. The index check
    // covers an empty list.
    if (current_ < items_.size() && items_[current_].path == file) show_in_panel();
}

bool AttachmentPreviewWindow::controls_panel() const {
    if (!PreviewPanel::shared_exists()) return false;
    auto controller = PreviewPanel::shared()->current_controller();
    return controller.get() == static_cast<const PreviewPanelController*>(this);
}

bool AttachmentPreviewWindow::accepts_preview_panel_control(PreviewPanel&) { return true; }

void AttachmentPreviewWindow::begin_preview_panel_control(PreviewPanel& panel) {
    panel.set_data_source(std::static_pointer_cast<PreviewPanelDataSource>(shared_from_this()));
    panel.set_delegate({});  // the panel's own keys move between the items
}

void AttachmentPreviewWindow::end_preview_panel_control(PreviewPanel&) {}

std::size_t AttachmentPreviewWindow::number_of_preview_items(PreviewPanel&) { return items_.size(); }

std::optional<PreviewPanelItem> AttachmentPreviewWindow::preview_item_at(PreviewPanel&, std::size_t index) {
    if (index >= items_.size()) return std::nullopt;
    const auto& item = items_[index];
    return PreviewPanelItem{item.path, item.display_name, item.size};
}

}  // namespace vantor
