#pragma once
#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Composer/Attachments/AttachmentThumbnail.h"
#include "Composer/Attachments/CVTComposerAttachmentCollectionViewItem.h"
#include "Composer/Toolbar/ToolbarFilePanel.h"
#include "Drafts/CVTComposerModel.h"
#include "ViewKit/Preview/CVTQuickLookController.h"

namespace vantor {

class CVTComposerMessageProtocol;
class OperationQueue;

// The composer window, which gives the strip its height.
class CVTComposerAttachmentViewControllerProtocol {
public:
    virtual ~CVTComposerAttachmentViewControllerProtocol() = default;
    virtual void attachments_height_changed(double height) = 0;
};

// What the strip asks of the desktop; each has a real default and tests may replace them.
struct AttachmentStripDesktop {
    std::function<std::optional<std::filesystem::path>()> downloads_folder;  // none: open and export do nothing
    std::function<bool(const std::filesystem::path&)> confirm_open;          // a program, script or launcher: may it open?
    std::function<void(const std::filesystem::path&)> open_file;
    std::function<void(const std::filesystem::path&)> reveal_file;
    std::function<std::filesystem::path()> temporary_folder;  // private; where copies for the clipboard go
    ToolbarFilePanelRunner run_file_panel;                     // the export folder panel
    ThumbnailLoader load_thumbnail;
    std::function<void(const std::string& text, Gtk::Window* window)> tell_user;  // a file refused, and why
    static AttachmentStripDesktop standard();
};

// The band of attachment tiles under the composer's editor. It keeps the external attachments (tiles) and
// the internal ones (inline images) and writes both back into the composer message after every change.
// Files come in through add_external_attachment (the attach command), drops of a file list on the strip and
// paste; tiles are selected, previewed with Space (the arrows step through them in the preview window),
// copied, dragged out, removed with Delete or BackSpace and acted on from their menu.
class CVTComposerAttachmentViewController : public CVTComposerAttachmentCollectionViewItemProtocol,
                                            public CVTQuickLookControllerProtocol,
                                            public std::enable_shared_from_this<CVTComposerAttachmentViewController> {
public:
    static constexpr double collapsed_height = 30.0;
    static constexpr double expanded_height = 178.0;
    const std::string collection_identifier = "CVTComposerAttachmentViewController";

    explicit CVTComposerAttachmentViewController(AttachmentStripDesktop desktop = AttachmentStripDesktop::standard());
    ~CVTComposerAttachmentViewController() override;

    std::weak_ptr<CVTComposerAttachmentViewControllerProtocol> composer_attachment_delegatex;
    // Made the first time the strip is shown in a window.
    std::shared_ptr<CVTQuickLookController> quick_look_controller;
    std::vector<CVTComposerAttachment> my_external_attachments;
    std::vector<CVTComposerAttachment> my_internal_attachments;

    Gtk::Widget& view();
    // Takes the message's attachments into the two lists and shows them.
    void set_composer_message(std::shared_ptr<CVTComposerMessageProtocol> message);
    const std::shared_ptr<CVTComposerMessageProtocol>& composer_message() const { return composer_message_; }

    // Takes a regular file or a folder that keeps the message within Gmail's limit, copied off the main loop;
    // its tile comes once the copy is there. Anything else is refused with words to the user: false.
    bool add_external_attachment(const std::filesystem::path& file);
    std::optional<std::filesystem::path> add_internal_attachment(const std::filesystem::path& file);
    void reload_attachments();

    bool handle_key_down(guint keyval, Gdk::ModifierType state);
    void set_drop_highlight(bool highlighted);
    bool paste_files(const std::vector<std::filesystem::path>& files);
    void paste_from_clipboard();
    void copy_selection();
    void preview_selection();
    // Left and Right in the preview move the selection to the tile beside it and preview that one.
    bool preview_panel_handle_event(const PreviewPanelKey& event) override;
    void perform_attachment_action(const CVTComposerAttachment& attachment, cvt_composer_attachment_action action) override;

    std::optional<std::size_t> index_of_attachment(const CVTComposerAttachment& attachment) const;
    std::vector<CVTComposerAttachment> attachments_at(const std::set<std::size_t>& indexes) const;
    void remove_attachments(const std::set<std::size_t>& indexes);
    std::set<std::size_t> selection_indexes() const;
    void select(const std::set<std::size_t>& indexes);
    double height() const { return height_; }
    Gtk::ListView& collection_view() { return *list_; }
    // The tile showing the attachment at the index, while one is on screen.
    CVTComposerAttachmentCollectionViewItem* tile_at(std::size_t index);

private:
    void build();
    void insert_external_attachment(const CVTComposerAttachment& attachment);
    void publish_attachments(bool mark);
    void update_attachments_height(bool forced);
    AttachmentStripDesktop desktop_;
    std::shared_ptr<CVTComposerMessageProtocol> composer_message_;
    std::unique_ptr<Gtk::Box> root_;
    Gtk::ScrolledWindow* scroll_ = nullptr;
    Gtk::ListView* list_ = nullptr;
    Glib::RefPtr<Gtk::StringList> model_;
    Glib::RefPtr<Gtk::MultiSelection> selection_;
    std::vector<CVTComposerAttachmentCollectionViewItem*> tiles_;
    double height_ = collapsed_height;
    bool dragging_out_ = false;
    std::shared_ptr<OperationQueue> copy_queue_;
    std::uintmax_t pending_bytes_ = 0;  // of files offered whose copy has not come yet
    std::size_t pending_copies_ = 0;    // the strip stays open for them: their tiles are on the way
};

}  // namespace vantor
