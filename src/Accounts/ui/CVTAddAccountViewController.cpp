/*
 * Asks the user for the push and newsletter choices after an account was added, and passes them to
 * the waiting flow. The factory delays the request on the main queue, builds the sheet and keeps
 * it in current_. The continue button, the hiding of the window and the destructor all end in
 * answer(), where the first one to arrive decides and later ones are ignored. Hiding also starts
 * the timer that releases the sheet, so the window must be hidden before its owner lets go of it
 * in the normal course.
 */
#include "CVTAddAccountViewController.h"

#include <gio/gio.h>
#include <pango/pangocairo.h>

#include "Accounts/LocalInfo/CVTLocalInfo.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/ProgramEnvironment.h"

namespace vantor {

namespace {
constexpr const char* title_font_family = "SFProDisplay-Regular";
constexpr const char* privacy_policy_url = "https://www.mailvantor.app/eula.html";
constexpr const char* terms_of_service_url = "https://www.mailvantor.app/terms.html";

// The font map owns the families and the caller just the array, which is why the array alone is
// freed. Names are compared without regard to ASCII case.
bool font_family_available(const char* family) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    g_autofree PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i)
        found = g_ascii_strcasecmp(pango_font_family_get_name(families[i]), family) == 0;
    return found;
}

// A failed launch is logged and otherwise ignored; the sheet stays usable.
void open_link(const std::string& url) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GAppLaunchContext) context = program_launch_context();
    if (!g_app_info_launch_default_for_uri(url.c_str(), context, &error)) {
        log_warn(std::string("open_link ") + (error ? error->message : "failed"));
    }
}

// Either sign is enough: the application's preference for a dark theme, or a theme name containing
// "dark" or "Dark", such as "Adwaita-dark". Without settings the appearance counts as light. The
// sheet asks once, while it is built, so a later theme change does not alter its background.
bool dark_appearance() {
    auto settings = Gtk::Settings::get_default();
    if (!settings) return false;
    if (settings->property_gtk_application_prefer_dark_theme().get_value()) return true;
    auto theme = settings->property_gtk_theme_name().get_value();
    return theme.find("dark") != Glib::ustring::npos || theme.find("Dark") != Glib::ustring::npos;
}

// Gtk::Fixed does no layout of its own, so position and minimum size are given for each widget in
// the sheet's 600 by 600 coordinates.
void place(Gtk::Fixed& fixed, Gtk::Widget& widget, int x, int y, int width, int height) {
    widget.set_size_request(width, height);
    fixed.put(widget, x, y);
}
}  // namespace

std::string CVTAddAccountViewController::background_css(bool dark_mode) {
    return std::string(
               ".cvt-add-account { background-image: linear-gradient(to bottom, rgba(255,255,255,0), "
               "rgba(255,255,255,") +
           (dark_mode ? "0.2" : "1") + ")); }";
}

CVTAddAccountViewController::CVTAddAccountViewController(
    std::shared_ptr<CVTAccountShadow> shadow, std::shared_ptr<CVTAddAccountResultViewControllerProtocol> result,
    bool in_eu)
    : account_shadow(std::move(shadow)), add_account_result_delgatex(std::move(result)) {
    load_view(in_eu);
}

CVTAddAccountViewController::~CVTAddAccountViewController() {
    log_verbose("deinit CVTNewsLetterWindow");
    // GTK keeps its own reference on toplevels until they are destroyed.
    hide_connection_.disconnect();
    answer(CVTAccountPushNewsletterChoose{});  // the flow never waits for a sheet that is gone
    // The hide handler is disconnected by now, so destroying the window cannot call back into an
    // object that is being torn down.
    if (window_) window_->destroy();
}

void CVTAddAccountViewController::load_view(bool in_eu) {
    window_ = Gtk::make_managed<Gtk::Window>();
    window_->set_name("CVTNewsLetterWindow");
    window_->set_title(app_display_name());
    window_->set_resizable(false);
    window_->set_deletable(false);
    window_->set_default_size(preferred_width, preferred_height);

    auto* fixed = Gtk::make_managed<Gtk::Fixed>();
    fixed->set_name("CVTAddAccountViewController");
    fixed->add_css_class("cvt-add-account");
    auto css = Gtk::CssProvider::create();
    css->load_from_data(background_css(dark_appearance()) +
                        " .cvt-add-account-title { color: rgb(51,51,51); }"
                        " .cvt-add-account-link { font-size: 10pt; opacity: 0.5; }");
    // The provider applies to the whole display and not just this window, so its selectors are
    // tied to class names of the sheet's own.
    Gtk::StyleContext::add_provider_for_display(window_->get_display(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(application_icon_name);
    image->set_pixel_size(256);
    // Centred across the sheet: (600 - 256) / 2 puts the left edge at 172.
    place(*fixed, *image, (preferred_width - 256) / 2, 50, 256, 256);

    title_label = Gtk::make_managed<Gtk::Label>(app_display_name());
    title_label->add_css_class("cvt-add-account-title");
    title_label->set_justify(Gtk::Justification::CENTER);
    title_label->set_halign(Gtk::Align::CENTER);
    title_label->set_selectable(false);
    // 36 points of the system font unless the title's own font is installed.
    auto font = Pango::FontDescription();
    // Pango counts font sizes in 1/PANGO_SCALE of a point, hence the factor.
    font.set_size(36 * PANGO_SCALE);
    if (font_family_available(title_font_family)) {
        font.set_family(title_font_family);
        font.set_size(55 * PANGO_SCALE);
    }
    auto attributes = Pango::AttrList();
    auto attribute = Pango::Attribute::create_attr_font_desc(font);
    attributes.insert(attribute);
    title_label->set_attributes(attributes);
    place(*fixed, *title_label, 30, 300, preferred_width - 60, 80);

    go_btn = Gtk::make_managed<Gtk::Button>(_("GO"));
    go_btn->signal_clicked().connect([this] { go_on(); });
    // Placed from the bottom right corner: x is 600 - 30 - 200 = 370 and y is 600 - 40 - 30 = 530.
    place(*fixed, *go_btn, preferred_width - 30 - 200, preferred_height - 40 - 30, 200, 30);

    privacy_btn = Gtk::make_managed<Gtk::Button>(_("Privacy Policy"));
    privacy_btn->add_css_class("flat");
    privacy_btn->add_css_class("cvt-add-account-link");
    privacy_btn->set_has_frame(false);
    privacy_btn->signal_clicked().connect([this] { privacy_policy(); });
    place(*fixed, *privacy_btn, 30, 20, 100, 20);

    terms_btn = Gtk::make_managed<Gtk::Button>(_("Term of Service"));
    terms_btn->add_css_class("flat");
    terms_btn->add_css_class("cvt-add-account-link");
    terms_btn->set_has_frame(false);
    terms_btn->signal_clicked().connect([this] { term_of_service(); });
    place(*fixed, *terms_btn, preferred_width - 10 - 100, 20, 100, 20);

    push_btn = Gtk::make_managed<Gtk::CheckButton>(_("Notify me when new mail arrives"));
    // Push starts unticked everywhere, while the newsletter box below starts ticked outside the EU
    // and unticked inside it.
    push_btn->set_active(false);
    place(*fixed, *push_btn, 30, 400, preferred_width - 60, 24);

    newsletter_btn = Gtk::make_managed<Gtk::CheckButton>(_("Send me the newsletter"));
    newsletter_btn->set_active(!in_eu);
    place(*fixed, *newsletter_btn, 30, 436, preferred_width - 60, 24);

    window_->set_child(*fixed);
    // Closed by the window manager rather than by continue: the flow goes on with the choice it takes when no
    // sheet can answer (push off, newsletter off), so the account queue is never held. The window is hidden
    // like continue hides it; its owner releases it.
    window_->set_hide_on_close(true);
    // This also runs after the continue button, because that hides the window too. The default
    // choice is then ignored, as the flow already has its answer, but on_closed is still called,
    // so both ways of closing release the sheet.
    hide_connection_ = window_->signal_hide().connect([this] {
        answer(CVTAccountPushNewsletterChoose{});
        if (on_closed) on_closed();
    });
}

void CVTAddAccountViewController::present(Gtk::Window* parent) {
    if (parent) window_->set_transient_for(*parent);
    window_->set_modal(true);
    window_->present();
}

// The answer must come before the hiding: hide() emits its signal at once, and the handler would
// otherwise answer with both choices off and the user's ticks would be lost.
void CVTAddAccountViewController::go_on() {
    CVTAccountPushNewsletterChoose choice;
    choice.push = push_btn->get_active();
    choice.newsletter = newsletter_btn->get_active();
    answer(choice);
    window_->hide();
}

void CVTAddAccountViewController::answer(const CVTAccountPushNewsletterChoose& choice) {
    if (!add_account_result_delgatex || answered_) return;
    // Set before the call, so that a receiver that closes the sheet from inside its callback does
    // not get a second answer.
    answered_ = true;
    add_account_result_delgatex->add_account_did_choose(choice);
}

void CVTAddAccountViewController::privacy_policy() { open_link(privacy_policy_url); }

void CVTAddAccountViewController::term_of_service() { open_link(terms_of_service_url); }

std::shared_ptr<CVTAddAccountCreateViewController> CVTAddAccountCreateViewController::shared() {
    return shared_object_ptr<CVTAddAccountCreateViewController>();
}

void CVTAddAccountCreateViewController::present_add_account_sheet(
    std::shared_ptr<CVTAccountShadow> account_shadow,
    std::shared_ptr<CVTAddAccountResultViewControllerProtocol> result) {
    // The timer holds a weak reference, so a pending request does not keep the factory alive.
    std::weak_ptr<CVTAddAccountCreateViewController> weak = weak_from_this();
    // The closure moves its captured arguments into the sheet and so can serve one run; returning
    // false on both paths removes the timer after the first.
    auto show = [this, weak, account_shadow = std::move(account_shadow), result = std::move(result)]() mutable {
        auto self = weak.lock();
        if (!self) return false;
        auto sheet = std::make_unique<CVTAddAccountViewController>(std::move(account_shadow), std::move(result),
                                                                   CVTLocalInfo::shared().is_eu());
        auto* raw = sheet.get();
        // Set before the sheet is presented, so even a window that closes immediately is released.
        raw->on_closed = [weak, raw] {
            // Released a second after the window went away: never from inside its own signal, and not while
            // the display may still send events for a window that closed right after it was mapped.
            Glib::signal_timeout().connect_once(
                [weak, raw] {
                    auto owner = weak.lock();
                    // The raw pointer is compared and not dereferenced. If another sheet has taken
                    // its place during the second, that one stays.
                    if (owner && owner->current_.get() == raw) owner->current_.reset();
                },
                1000);
        };
        // A sheet still held from an earlier request is destroyed here, and its destructor answers
        // its own flow with the default choice if none was given.
        current_ = std::move(sheet);
        raw->present(parent_window ? parent_window() : nullptr);
        return false;
    };
    // The delay is copied when the request is made, so changing delay_seconds affects later
    // requests. It is turned into milliseconds: 1.0 becomes 1000.
    main_queue::run_or_async([delay = delay_seconds, show = std::move(show)]() mutable {
        Glib::signal_timeout().connect(std::move(show), static_cast<unsigned>(delay * 1000));
    });
}

}  // namespace vantor
