/*
 * Builds a form for one account's name and picture and hands the edit on as a single update. The
 * fields are filled from the account while the view is set up, so the account has to be set before
 * that. A chosen file goes through take_picture, which keeps the PNG in memory and marks the image
 * as changed; save combines it with the name field for the delegate. Saving and cancelling both
 * end in on_close.
 */
#include "CVTPrefAccountDetailViewController.h"

#include "Store/Model/CVTAccount.h"
#include "ViewKit/Base/ViewExtensions.h"
#include "ViewKit/Windows/CVTPresenterUtility.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

constexpr const char* permissions_page = "https://myaccount.google.com/permissions";

Gtk::Label* field_label(const char* text) {
    auto* label = make_label_text_field();
    label->set_text(text);
    label->set_xalign(1.0);
    return label;
}

}  // namespace

CVTPrefAccountDetailViewController::CVTPrefAccountDetailViewController() {
    preferred_width = 420;
    preferred_height = 220;
}

void CVTPrefAccountDetailViewController::setup_view() {
    auto& root = view();
    // A size request is a minimum, so longer translated labels can still widen the sheet.
    root.set_size_request(preferred_width, preferred_height);
    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_row_spacing(10);
    grid->set_column_spacing(10);
    grid->set_margin(20);

    image_btn_ = Gtk::make_managed<Gtk::Button>();
    image_btn_->set_tooltip_text(_("Choose a Picture"));
    image_ = Gtk::make_managed<Gtk::Picture>();
    image_->set_size_request(64, 64);
    image_->set_can_shrink(true);
    image_btn_->set_child(*image_);
    image_btn_->signal_clicked().connect([this] { choose_picture(); });
    show_picture(account ? account->imageData() : std::nullopt);

    name_edit_ = Gtk::make_managed<Gtk::Entry>();
    name_edit_->set_hexpand(true);
    name_edit_->set_text(account ? account->name().value_or("") : "");
    auto* mail = Gtk::make_managed<Gtk::Label>(account ? account->mail().value_or("") : "");
    mail->set_selectable(true);
    mail->set_xalign(0);

    auto* tokens = Gtk::make_managed<Gtk::Button>(_("Manage tokens"));
    tokens->signal_clicked().connect([] { CVTPresenterUtility::open_url(permissions_page); });
    cancel_btn_ = Gtk::make_managed<Gtk::Button>(_("Cancel"));
    cancel_btn_->signal_clicked().connect([this] { cancel(); });
    save_btn_ = Gtk::make_managed<Gtk::Button>(_("Save"));
    save_btn_->add_css_class("suggested-action");
    save_btn_->signal_clicked().connect([this] { save(); });
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    buttons->set_halign(Gtk::Align::END);
    buttons->append(*tokens);
    buttons->append(*cancel_btn_);
    buttons->append(*save_btn_);

    grid->attach(*field_label(_("Icon:")), 0, 0);
    grid->attach(*image_btn_, 1, 0);
    grid->attach(*field_label(_("Name:")), 0, 1);
    grid->attach(*name_edit_, 1, 1);
    grid->attach(*field_label(_("Email:")), 0, 2);
    grid->attach(*mail, 1, 2);
    grid->attach(*buttons, 0, 3, 2, 1);
    root.add_subview(*grid);
    fill_superview_centered(*grid);
}

void CVTPrefAccountDetailViewController::show_picture(const std::optional<std::vector<std::uint8_t>>& png) {
    // take_picture is public and can run before setup_view has made the widget; the picture is
    // then kept for save, just not drawn.
    if (!image_) return;
    if (!png || png->empty()) {
        image_->set_paintable({});
        return;
    }
    try {
        auto bytes = Glib::Bytes::create(png->data(), png->size());
        image_->set_paintable(Gdk::Texture::create_from_bytes(bytes));
    } catch (const Glib::Error&) {
        // Bytes that don't decode as an image make the texture call throw; the picture is cleared
        // and the sheet stays usable.
        image_->set_paintable({});
    }
}

void CVTPrefAccountDetailViewController::choose_picture() {
    // The root is null while the view is in no window; there is then no parent for the chooser,
    // and the click does nothing.
    auto* window = dynamic_cast<Gtk::Window*>(view().get_root());
    if (!window) return;
    // GTK doesn't keep a native chooser alive by itself, so the member holds it until the response
    // arrives.
    chooser_ = Gtk::FileChooserNative::create(_("Choose a Picture"), *window, Gtk::FileChooser::Action::OPEN, _("Choose"),
                                              _("Cancel"));
    auto filter = Gtk::FileFilter::create();
    filter->set_name(_("Images"));
    filter->add_pixbuf_formats();
    chooser_->add_filter(filter);
    // A strong pointer in the handler would form a cycle, since the controller owns the chooser
    // and the chooser owns the handler.
    std::weak_ptr<CVTPrefAccountDetailViewController> weak = weak_from_this();
    chooser_->signal_response().connect([weak](int response) {
        auto self = weak.lock();
        if (!self) return;
        if (response == GTK_RESPONSE_ACCEPT) {
            if (auto file = self->chooser_->get_file()) self->take_picture(file->get_path());
        }
        self->chooser_.reset();
    });
    chooser_->show();
}

bool CVTPrefAccountDetailViewController::take_picture(const std::string& file) {
    auto png = account_picture_png(file);
    // Returning before any change keeps an earlier chosen picture and its flag when a new file
    // can't be used.
    if (!png) return false;
    picture_ = std::move(png);
    updated_image = true;
    show_picture(picture_);
    return true;
}

void CVTPrefAccountDetailViewController::save() {
    CVTAccountDetailUpdate update;
    update.account = account;
    // No name is sent if the view was never built, which differs from an empty string for a
    // cleared field.
    update.name = name_edit_ ? std::optional<std::string>(name_edit_->get_text()) : std::nullopt;
    // Without the flag, update.image keeps its default, as picture_ holds only a newly chosen
    // picture and not the account's current one.
    if (updated_image) update.image = picture_;
    // If the delegate is gone, the edit is dropped and the sheet still closes.
    if (auto delegate = account_detail_delegatex.lock()) delegate->save_account_detail(update);
    if (on_close) on_close();
}

void CVTPrefAccountDetailViewController::cancel() {
    if (on_close) on_close();
}

}  // namespace vantor
