#include "AttachmentPreviewWindow.h"

#include "Core/Singletons/Log.h"

namespace vantor {

void AttachmentPreviewWindow::install(Services& services) {
    services.hooks<AttachmentPreviewHooks>().object = std::make_shared<AttachmentPreviewWindow>();
}

void AttachmentPreviewWindow::show_preview(std::vector<AttachmentPreviewItem> items, std::size_t current) {
    auto* panel = PreviewPanel::shared();
    if (!panel) {
        log_warn("attachment_preview no display");
        return;
    }
    items_ = std::move(items);
    panel->take_control(shared_from_this());
    panel->reload_data(current);
    panel->make_key_and_order_front();
}

void AttachmentPreviewWindow::close_preview() {
    if (controls_panel()) PreviewPanel::shared()->close();
}

bool AttachmentPreviewWindow::preview_visible() const { return controls_panel() && PreviewPanel::shared()->is_visible(); }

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
