/*
 * Asks for a link address in a small modal window and passes it to the delegate. Showing the
 * window makes the object own itself through self_, so the caller need not keep it; confirming or
 * cancelling hides the window and gives that ownership up. A valid or empty entry goes to the
 * delegate after a delay, a rejected one leaves the window open, and cancelling sends nothing.
 */
#include "CVTComposerEditorToolbarLinkViewController.h"

#include "LinkAddress.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

void CVTComposerEditorToolbarLinkViewController::present(Gtk::Window* parent) {
    // Needs an object already owned by a shared_ptr.
    self_ = shared_from_this();
    window_.set_title(_("Link"));
    window_.set_modal(true);
    window_.set_resizable(false);
    window_.set_deletable(false);
    if (parent) window_.set_transient_for(*parent);
    window_.set_default_size(preferred_width, preferred_height);

    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    content->set_margin(20);
    content->set_margin_bottom(10);
    link_field_.set_placeholder_text("https://www.example.com");
    link_field_.set_activates_default(true);
    link_field_.set_size_request(-1, 20);
    if (anchor_href && !anchor_href->empty()) link_field_.set_text(*anchor_href);
    content->append(link_field_);
    message_.set_xalign(0);
    message_.set_wrap(true);
    message_.add_css_class("error");
    message_.set_visible(false);
    content->append(message_);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    buttons->set_halign(Gtk::Align::END);
    buttons->set_vexpand(true);
    buttons->set_valign(Gtk::Align::END);
    for (auto* button : {&cancel_, &ok_}) {
        button->set_size_request(60, 20);
        buttons->append(*button);
    }
    content->append(*buttons);
    window_.set_child(*content);
    window_.set_default_widget(ok_);
    ok_.add_css_class("suggested-action");

    // The handlers live in widgets that this object owns, so they hold it weakly; a strong
    // reference would be a cycle that outlasts self_.
    std::weak_ptr<CVTComposerEditorToolbarLinkViewController> weak = self_;
    ok_.signal_clicked().connect([weak] {
        if (auto self = weak.lock()) self->done_link();
    });
    cancel_.signal_clicked().connect([weak] {
        if (auto self = weak.lock()) self->cancel_link();
    });
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [weak](guint keyval, guint, Gdk::ModifierType) {
            auto self = weak.lock();
            if (!self || keyval != GDK_KEY_Escape) return false;
            self->cancel_link();
            return true;
        },
        false);
    window_.add_controller(keys);
    window_.signal_close_request().connect(
        [weak] {
            // Returning true stops GTK's default handling, which would destroy the window;
            // cancel_link only hides it.
            if (auto self = weak.lock()) self->cancel_link();
            return true;
        },
        false);
    window_.present();
    link_field_.grab_focus();
}

void CVTComposerEditorToolbarLinkViewController::dismiss() { window_.set_visible(false); }

void CVTComposerEditorToolbarLinkViewController::done_link() {
    std::string typed = link_field_.get_text();
    std::string address;
    // An empty field skips the check and is handed over as an empty address.
    if (!typed.empty()) {
        auto checked = link_address(typed);
        if (!checked) {
            message_.set_text(checked.error());
            message_.set_visible(true);
            return;
        }
        address = *checked;
    }
    dismiss();
    // Ownership moves into the timeout's closure, which keeps the object alive until the delegate
    // has been called.
    auto self = std::move(self_);
    Glib::signal_timeout().connect_once(
        [self, address] {
            if (auto delegate = self->composer_toolbar_link_delegatex.lock()) delegate->did_enter_link(address);
        },
        int(hand_over_delay.count()));
}

void CVTComposerEditorToolbarLinkViewController::cancel_link() {
    dismiss();
    // Released from the main queue: this may run inside one of the sheet's own handlers.
    main_queue::async([self = std::move(self_)] {});
}

}  // namespace vantor
