/*
 * Builds the items of a header bar from a list of string identifiers and turns clicks on them into
 * action commands or opened web pages. rebuild_items is the centre: it takes the identifiers for
 * the build kind, has make_item create each widget, and packs the widgets to the left or right of
 * the flexible space. Each widget carries its identifier as its name, which is how button finds it
 * again and what a click hands to toolbar_action. A change of appearance runs the whole rebuild
 * again, because the tint is fixed when a picture is made.
 */
#include "CVTMainToolBar.h"

#include "ViewKit/Access/AccessibleWidget.h"
#include <gio/gio.h>

#include "Accounts/Manager/CVTAccountManager.h"
#include "MainWindow/Interface/ActionCommand.h"
#include "Actions/Utility/CVTActionUIInfo.h"
#include "MainWindow/CVTDarkMode.h"
#include "MainWindow/Search/CVTSearchFieldViewController.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/ProgramEnvironment.h"

namespace vantor {

namespace {

// A marker in the identifier lists only: no widget is made for it, and rebuild_items switches from
// the left side to the right when it meets it.
constexpr const char* flexible = "flexible";

// Null is also the answer that tells make_item this is no picture button, so a new picture button
// needs an entry both here and in tooltip.
const char* image_name(const std::string& identifier) {
    if (identifier == CVTMainToolBar::new_mail) return "compose_menubtn";
    if (identifier == CVTMainToolBar::archive) return "archive_menubtn";
    if (identifier == CVTMainToolBar::trash) return "trash_menubtn";
    if (identifier == CVTMainToolBar::reply) return "reply_menubtn";
    return nullptr;
}

const char* tooltip(const std::string& identifier) {
    if (identifier == CVTMainToolBar::new_mail) return _("New Message");
    if (identifier == CVTMainToolBar::archive) return _("Archive");
    if (identifier == CVTMainToolBar::trash) return _("Trash");
    if (identifier == CVTMainToolBar::reply) return _("Reply");
    return "";
}

// The space before the buttons: it puts them over the list when the bar has room and gives all of it up on a
// narrow window, so it never sets the window's minimum width.
class ShrinkingSpace : public Gtk::Widget {
public:
    explicit ShrinkingSpace(int natural_width) : natural_width_(natural_width) {}

protected:
    // The width does not depend on the height, so measure_vfunc can ignore the size it is offered.
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override {
        // With s_w as the natural width, the bar may give this widget anything from 0 to 345
        // pixels across.
        minimum = 0;
        natural = orientation == Gtk::Orientation::HORIZONTAL ? natural_width_ : 0;
        // -1 tells GTK that the widget has no baseline.
        minimum_baseline = natural_baseline = -1;
    }

private:
    int natural_width_;
};

}  // namespace

// This first build runs before a caller can set the page addresses, so the three text buttons
// appear only after the addresses are set and rebuild_items is called again.
CVTMainToolBar::CVTMainToolBar(Gtk::HeaderBar& header, bool production, RunAction run_action)
    : header_(header), production_(production), run_action_(run_action ? std::move(run_action) : action_manager_command()) {
    // Must come before rebuild_items, since make_item picks the tint from it.
    dark_mode = CVTDarkMode::shared().is_dark();
    rebuild_items();
    // The pictures follow the appearance: white on the dark bar.
    appearance_token_ = NotificationCenter::default_center().add_observer(
        "dark_mode_changed_noty",
        [this, alive = std::weak_ptr<bool>(alive_)](const Notification&) {
            // The weak pointer expires with the toolbar, so a notification delivered late returns
            // here before it touches a destroyed object.
            if (!alive.lock()) return;
            dark_mode = CVTDarkMode::shared().is_dark();
            rebuild_items();
        },
        nullptr, true);
}

CVTMainToolBar::~CVTMainToolBar() {
    *alive_ = false;
    // The header bar is only borrowed and the click handlers hold this, so both the observer and
    // the widgets are taken away before the object goes.
    NotificationCenter::default_center().remove_observer(appearance_token_);
    for (auto* item : items_) header_.remove(*item);
}

std::shared_ptr<CVTSearchFieldViewController>& CVTMainToolBar::search_field_controller() {
    // Made on first use and then kept, so the same search field goes back into the bar on every
    // rebuild while the buttons are made anew.
    if (!search_field_controller_) search_field_controller_ = CVTSearchFieldViewController::create();
    return search_field_controller_;
}

std::vector<std::string> CVTMainToolBar::allowed_item_identifiers() {
    return {spacer, new_mail, reply, archive, trash, feedback, slack, localize, flexible, searchbox};
}

std::vector<std::string> CVTMainToolBar::default_item_identifiers() const {
    if (production_) return {spacer, new_mail, reply, archive, trash, flexible, searchbox};
    return allowed_item_identifiers();
}

// The two lists differ in length: in production shown_ gets seven identifiers, "flexible" among
// them, while items_ gets six widgets.
void CVTMainToolBar::rebuild_items() {
    // Widgets leave the header before the pointers to them are dropped. Managed buttons may be
    // destroyed here, so a pointer got earlier from button must not be kept across a rebuild.
    for (auto* item : items_) header_.remove(*item);
    items_.clear();
    shown_.clear();
    bool before_space = true;
    for (const auto& identifier : default_item_identifiers()) {
        // The header bar's own layout is the flexible space: what comes after it packs at the end.
        if (identifier == flexible) {
            shown_.push_back(identifier);
            before_space = false;
            continue;
        }
        auto* item = make_item(identifier);
        if (!item) continue;
        shown_.push_back(identifier);
        items_.push_back(item);
        if (before_space) {
            header_.pack_start(*item);
        } else {
            // pack_end fills from the right edge inwards: a second item listed after the flexible
            // space would stand to the left of the first.
            header_.pack_end(*item);
        }
    }
}

Gtk::Widget* CVTMainToolBar::make_item(const std::string& identifier) {
    if (identifier == spacer) {
        auto* space = Gtk::make_managed<ShrinkingSpace>(static_cast<int>(s_w));
        space->set_name(spacer);
        return space;
    }
    if (identifier == searchbox) {
        // 340 wide when the bar has room; it gives way on a narrow window.
        auto& view = search_field_controller()->view();
        view.set_size_request(-1, 25);
        view.set_name(searchbox);
        return &view;
    }
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_name(identifier);
    // A click leaves the keyboard focus where it was, for example in the search field.
    button->set_focus_on_click(false);
    if (auto* name = image_name(identifier)) {
        // Black pictures on the light bar, white ones on the dark bar.
        auto tint = dark_mode ? CVTActionColor::system("white") : CVTActionColor::system("gray");
        if (auto image = action_image(name, tint)) {
            // The wrapper takes over one reference, so one is added for it and the image keeps its
            // own.
            auto bytes = Glib::wrap(g_bytes_ref(image->image.bytes.get()));
            // Bytes that cannot be decoded throw. The button then stays without a picture but
            // keeps its tooltip, label and click handler.
            try {
                auto texture = Gdk::Texture::create_from_bytes(bytes);
                auto* picture = Gtk::make_managed<Gtk::Image>(texture);
                accessible::set_role(*picture, GTK_ACCESSIBLE_ROLE_PRESENTATION);  // the button's name says it
                picture->set_pixel_size(18);
                button->set_child(*picture);
            } catch (const Glib::Error& error) {
                log_warn("toolbar image " + std::string(name) + ": " + error.what());
            }
        }
        button->set_tooltip_text(tooltip(identifier));
        accessible::set_label(*button, tooltip(identifier));  // a picture alone names nothing
        button->add_css_class("flat");
    } else if (identifier == feedback || identifier == slack || identifier == localize) {
        // No page is built in: without one from the settings the button is not shown.
        const auto& url = identifier == feedback ? feedback_url : identifier == slack ? slack_url : localize_url;
        if (!url || url->empty()) return nullptr;
        button->set_label(identifier == feedback ? _("Feedback") : identifier == slack ? _("Slack") : _("Localize"));
        button->set_size_request(80, 20);
    } else {
        return nullptr;
    }
    // The identifier is captured by copy, because the list it comes from is a temporary of
    // rebuild_items.
    button->signal_clicked().connect([this, identifier] { toolbar_action(identifier); });
    return button;
}

// The cast makes the spacer and the search box give null, just like an item that is not shown.
Gtk::Button* CVTMainToolBar::button(const std::string& identifier) {
    for (auto* item : items_) {
        if (std::string(item->get_name()) == identifier) return dynamic_cast<Gtk::Button*>(item);
    }
    return nullptr;
}

void CVTMainToolBar::toolbar_action(const std::string& identifier) {
    // A function rather than a value: the selection is read at the click, and only for the
    // commands that need it.
    auto selected = [] { return CVTAccountManager::shared()->my_selected_threads; };
    if (identifier == new_mail) return run_action_(cvt_action_type::compose, std::nullopt);
    if (identifier == archive) return run_action_(cvt_action_type::archive, selected());
    if (identifier == trash) return run_action_(cvt_action_type::trash, selected());
    if (identifier == reply) return run_action_(cvt_action_type::reply, selected());
    // Null for an identifier without a page, such as the spacer; otherwise it points to the
    // setting, which may itself be unset.
    const std::optional<std::string>* url = identifier == feedback ? &feedback_url
                                            : identifier == slack  ? &slack_url
                                            : identifier == localize ? &localize_url
                                                                     : nullptr;
    // No page is built in: the settings give one or the button does nothing.
    if (!url || !*url || (*url)->empty()) return;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GAppLaunchContext) context = program_launch_context();
    if (!g_app_info_launch_default_for_uri((*url)->c_str(), context, &error)) {
        log_error("open " + identifier + ": " + (error ? error->message : "no handler"));
    }
}

}  // namespace vantor
