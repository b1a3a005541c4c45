#pragma once
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "Composer/Attachments/AttachmentThumbnail.h"
#include "Drafts/CVTComposerModel.h"

namespace vantor {

// The actions of a tile's menu.
enum class cvt_composer_attachment_action { open_attach = 0, show_in_finder_attach = 1, export_attach = 2, remove_attach = 3 };

// The menu title of an action.
const char* attachment_action_title(cvt_composer_attachment_action action);

// What a tile asks of its strip.
class CVTComposerAttachmentCollectionViewItemProtocol {
public:
    virtual ~CVTComposerAttachmentCollectionViewItemProtocol() = default;
    virtual void perform_attachment_action(const CVTComposerAttachment& attachment, cvt_composer_attachment_action action) = 0;
};

// One attachment of the strip: a 158 × 158 rounded square with the file's picture over its name, light grey
// while selected, with a menu (right click) of open, show in the file manager, export and remove. The list
// reuses tiles: a picture requested for an earlier attachment never lands on the tile once it shows another.
class CVTComposerAttachmentCollectionViewItem : public Gtk::Box {
public:
    static constexpr int tile_size = 158;
    static constexpr int picture_height = 128;
    static constexpr int thumbnail_size = 256;

    explicit CVTComposerAttachmentCollectionViewItem(ThumbnailLoader loader);
    ~CVTComposerAttachmentCollectionViewItem() override;

    std::weak_ptr<CVTComposerAttachmentCollectionViewItemProtocol> composer_attachment_collection_view_item_delegatex;
    std::optional<CVTComposerAttachment> composer_attachment;

    void set_composer_attachment(std::optional<CVTComposerAttachment> attachment);
    void set_thumbnail(Glib::RefPtr<Gdk::Paintable> picture);
    void action_composer_attach(cvt_composer_attachment_action action);
    void open_menu(double x, double y);

    Gtk::Picture& attach_image_view() { return picture_; }
    Gtk::Label& attach_field() { return label_; }
    Gtk::PopoverMenu& menu() { return menu_; }

private:
    ThumbnailLoader loader_;
    Gtk::Picture picture_;
    Gtk::Label label_;
    Gtk::PopoverMenu menu_;
    // Replaced for every attachment shown: a picture delivered for an older one finds its token gone.
    std::shared_ptr<int> shown_token_ = std::make_shared<int>(0);
};

}  // namespace vantor
