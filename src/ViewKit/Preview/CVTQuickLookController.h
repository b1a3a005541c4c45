#pragma once
#include <gtkmm.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/AppKit/DesktopPreviewer.h"
#include "Platform/AppKit/PreviewPanel.h"
#include "ViewKit/Base/CVTViewController.h"

namespace vantor {

// Whoever wants the keys the preview panel receives (the composer's attachment strip: the arrows move the
// preview to the next attachment).
class CVTQuickLookControllerProtocol {
public:
    virtual ~CVTQuickLookControllerProtocol() = default;
    // True when the key was used; otherwise the panel handles it itself.
    virtual bool preview_panel_handle_event(const PreviewPanelKey& event) = 0;
};

// Connects one file to the desktop's previewer where there is one, else to the shared preview panel: it sits in
// a widget's place in the responder chain, takes control of the panel when the panel looks for a controller,
// serves its file as the panel's one item and hands the panel's keys (the previewer's arrows as Left and Right)
// to its delegate. Main thread only.
class CVTQuickLookController : public CVTViewController,
                               public PreviewPanelController,
                               public PreviewPanelDataSource,
                               public PreviewPanelDelegate,
                               public DesktopPreviewerClient,
                               public std::enable_shared_from_this<CVTQuickLookController> {
public:
    CVTQuickLookController();

    std::optional<std::filesystem::path> url;
    std::string title;  // the panel's title; the file's name when empty
    std::weak_ptr<CVTQuickLookControllerProtocol> quick_look_delegatex;

    // A new controller placed in the responder chain right after the responder. The caller keeps it.
    static std::shared_ptr<CVTQuickLookController> attach_to_responder(Gtk::Widget& responder);

    // Opens the panel on the file, or switches the open panel to it in place; the title names it there (a
    // working copy's file name may differ from the name the user knows).
    virtual void show(const std::filesystem::path& file_url, std::string title = {});

    bool accepts_preview_panel_control(PreviewPanel& panel) override;
    void begin_preview_panel_control(PreviewPanel& panel) override;
    void end_preview_panel_control(PreviewPanel& panel) override;
    // One item once a file was shown; none before.
    std::size_t number_of_preview_items(PreviewPanel& panel) override;
    std::optional<PreviewPanelItem> preview_item_at(PreviewPanel& panel, std::size_t index) override;
    bool preview_panel_handle_key(PreviewPanel& panel, const PreviewPanelKey& key) override;
    void previewer_selection_event(Gtk::DirectionType direction) override;
    void previewer_failed(const std::filesystem::path& file) override;

private:
    void show_in_panel();

    Gtk::Widget* responder_ = nullptr;  // cleared when the widget goes
};

}  // namespace vantor
