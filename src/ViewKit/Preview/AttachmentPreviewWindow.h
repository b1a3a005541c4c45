#pragma once
#include <memory>
#include <vector>

#include "Content/Attachments/AttachmentPreview.h"
#include "Platform/AppKit/DesktopPreviewer.h"
#include "Platform/AppKit/PreviewPanel.h"

namespace vantor {

// The engine's preview presenter: a list of files in the desktop's previewer, its arrows moving between them,
// or, where there is none, in the shared preview panel, the panel's own Left and Right moving between them and
// Space or Escape closing it.
class AttachmentPreviewWindow : public AttachmentPreviewPresenter,
                                public PreviewPanelController,
                                public PreviewPanelDataSource,
                                public DesktopPreviewerClient,
                                public std::enable_shared_from_this<AttachmentPreviewWindow> {
public:
    // Installs a window as the engine's presenter (at launch).
    static void install(Services& services);

    void show_preview(std::vector<AttachmentPreviewItem> items, std::size_t current) override;
    void close_preview() override;
    bool preview_visible() const override;

    bool accepts_preview_panel_control(PreviewPanel& panel) override;
    void begin_preview_panel_control(PreviewPanel& panel) override;
    void end_preview_panel_control(PreviewPanel& panel) override;
    std::size_t number_of_preview_items(PreviewPanel& panel) override;
    std::optional<PreviewPanelItem> preview_item_at(PreviewPanel& panel, std::size_t index) override;
    void previewer_selection_event(Gtk::DirectionType direction) override;
    void previewer_failed(const std::filesystem::path& file) override;

private:
    bool controls_panel() const;
    void show_in_previewer();
    void show_in_panel();
    std::vector<AttachmentPreviewItem> items_;
    std::size_t current_ = 0;  // the item the previewer shows
};

}  // namespace vantor
