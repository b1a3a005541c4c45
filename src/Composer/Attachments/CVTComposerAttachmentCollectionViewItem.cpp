/*
 * Builds one tile of the attachment strip, a picture above a file name, and keeps it right while
 * the list reuses it for other attachments. Setting an attachment renews a token, shows a
 * placeholder icon and asks the loader for a picture, which is accepted only while its token still
 * lives. Menu entries and direct calls meet in action_composer_attach, which hands a copy of the
 * attachment to the weakly held delegate. A tile without an attachment opens no menu and performs
 * no action.
 */
#include "CVTComposerAttachmentCollectionViewItem.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

const char* attachment_action_title(cvt_composer_attachment_action action) {
    switch (action) {
    case cvt_composer_attachment_action::open_attach: return _("Open");
    case cvt_composer_attachment_action::show_in_finder_attach: return _("Show In File Manager");
    case cvt_composer_attachment_action::export_attach: return _("Export");
    case cvt_composer_attachment_action::remove_attach: return _("Remove");
    }
    return "";
}

CVTComposerAttachmentCollectionViewItem::CVTComposerAttachmentCollectionViewItem(ThumbnailLoader loader)
    : Gtk::Box(Gtk::Orientation::VERTICAL), loader_(std::move(loader)) {
    add_css_class("cvt-attachment-tile");
    set_size_request(tile_size, tile_size);
    set_valign(Gtk::Align::START);
    set_halign(Gtk::Align::START);
    set_overflow(Gtk::Overflow::HIDDEN);

    auto menu = Gio::Menu::create();
    auto main_section = Gio::Menu::create();
    auto remove_section = Gio::Menu::create();
    auto actions = Gio::SimpleActionGroup::create();
    for (auto action : {cvt_composer_attachment_action::open_attach, cvt_composer_attachment_action::show_in_finder_attach,
                        cvt_composer_attachment_action::export_attach, cvt_composer_attachment_action::remove_attach}) {
        // The enum value makes the action's name: open_attach becomes "a0", which the menu
        // addresses as "tile.a0". The prefix must match the group name inserted below, or the
        // entries stay disabled.
        std::string name = "a" + std::to_string(int(action));
        (action == cvt_composer_attachment_action::remove_attach ? remove_section : main_section)
            ->append(attachment_action_title(action), "tile." + name);
        actions->add_action(name, [this, action] { action_composer_attach(action); });
    }
    menu->append_section(main_section);
    menu->append_section(remove_section);
    insert_action_group("tile", actions);
    menu_.set_menu_model(menu);
    menu_.set_has_arrow(false);
    menu_.set_parent(*this);

    picture_.add_css_class("cvt-attachment-picture");
    picture_.set_size_request(tile_size, picture_height);
    picture_.set_can_shrink(true);
    picture_.set_keep_aspect_ratio(true);
    append(picture_);
    label_.set_ellipsize(Pango::EllipsizeMode::END);
    label_.set_single_line_mode(true);
    label_.set_justify(Gtk::Justification::CENTER);
    label_.set_margin_start(10);
    label_.set_margin_end(10);
    // The sizes add up to the tile: 128 for the picture plus 30 here gives 158 high, and 158 - 20
    // leaves room for the two margins of 10.
    label_.set_size_request(tile_size - 20, 30);
    // Keeps a long name from widening the tile; the expand flag then gives the label the full
    // width and the rest is ellipsized.
    label_.set_max_width_chars(1);
    label_.set_hexpand(true);
    append(label_);

    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_SECONDARY);
    click->signal_pressed().connect([this](int, double x, double y) { open_menu(x, y); });
    add_controller(click);
}

// The popover was attached with set_parent, so it must be detached by hand before the box goes.
CVTComposerAttachmentCollectionViewItem::~CVTComposerAttachmentCollectionViewItem() { menu_.unparent(); }

void CVTComposerAttachmentCollectionViewItem::open_menu(double x, double y) {
    if (!composer_attachment) return;
    menu_.set_pointing_to(Gdk::Rectangle(int(x), int(y), 1, 1));
    menu_.popup();
}

void CVTComposerAttachmentCollectionViewItem::set_composer_attachment(std::optional<CVTComposerAttachment> attachment) {
    composer_attachment = std::move(attachment);
    // Dropping the old token expires the weak copies held by earlier requests, also when the tile
    // is merely cleared.
    shown_token_ = std::make_shared<int>(0);
    set_thumbnail(nullptr);
    label_.set_text(composer_attachment ? composer_attachment->name : "");
    if (!composer_attachment || !loader_) return;
    std::weak_ptr<int> token = shown_token_;
    loader_(composer_attachment->local_url, thumbnail_size, [this, token](Glib::RefPtr<Gdk::Paintable> picture) {
        // The token dies with the tile too, so it must be tested before this is touched.
        if (!token.expired()) set_thumbnail(std::move(picture));
    });
}

void CVTComposerAttachmentCollectionViewItem::set_thumbnail(Glib::RefPtr<Gdk::Paintable> picture) {
    if (!picture) {
        auto theme = Gtk::IconTheme::get_for_display(get_display());
        picture = theme->lookup_icon("mail-attachment-symbolic", 64, 1, Gtk::TextDirection::NONE, Gtk::IconLookupFlags::FORCE_REGULAR);
    }
    picture_.set_paintable(picture);
}

void CVTComposerAttachmentCollectionViewItem::action_composer_attach(cvt_composer_attachment_action action) {
    if (!composer_attachment) return;
    // Copied because a removal can unbind this tile during the call, which empties
    // composer_attachment.
    auto attachment = *composer_attachment;
    if (auto delegate = composer_attachment_collection_view_item_delegatex.lock())
        delegate->perform_attachment_action(attachment, action);
}

}  // namespace vantor
