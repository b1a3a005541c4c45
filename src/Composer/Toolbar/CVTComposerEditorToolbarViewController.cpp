/*
 * Runs the composer's formatting toolbar: a row of controls built from a command list, placed by
 * hand in a fixed container and rearranged when the row expands or collapses. A control reports
 * the user's choice to handle_command, which sends it to the editor through the delegate or first
 * opens a link sheet or file panel. State comes back through apply_selection_state, which keeps
 * the page's last report and gives the controls their values. buttons_, frames_ and shown_ are
 * parallel lists filled together on first use. Work that finishes later checks alive_ before it
 * touches the toolbar.
 */
#include "CVTComposerEditorToolbarViewController.h"

#include "ViewKit/Access/AccessibleWidget.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "CVTComposerEditorToolbarLinkViewController.h"
#include "Drafts/Model/CVTComposerProxyMessage.h"
#include "Platform/Foundation/AsciiCase.h"
#include "Composer/Toolbar/ComposerStyle.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ViewKit/Base/ViewExtensions.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace cmd = toolbar_command;

namespace {

// Controls shrink to their frames; pictures are tinted for the appearance.
constexpr const char* toolbar_css = R"(
.cvt-editor-toolbar button, .cvt-editor-toolbar menubutton > button {
  min-width: 0; min-height: 0; padding: 0; margin: 0; border: none; box-shadow: none; background: none; }
.cvt-editor-toolbar menubutton > button label { font-size: 11px; }
.cvt-editor-toolbar.light button image { color: rgb(77,77,77); }
.cvt-editor-toolbar.light button:checked image, .cvt-editor-toolbar.light button:active image { color: black; }
.cvt-editor-toolbar.dark button image { color: rgb(170,170,170); }
.cvt-editor-toolbar.dark button:checked image, .cvt-editor-toolbar.dark button:active image { color: grey; }
.cvt-editor-toolbar.dark .cvt-toolbar-expand:checked image { color: white; }
)";

// Each command's themed icon (the pop-ups and the colour well draw their own) and what it does, in words, for
// its tooltip.
struct CommandLook {
    // The command is the key of the lookup. A null icon is allowed and is replaced in icon_for;
    // the tip is an untranslated message, because a constexpr table cannot hold a translation
    // chosen at run time.
    std::string_view command;
    const char* icon;
    const char* tip;
};

constexpr std::array<CommandLook, 17> command_looks{{
    {cmd::bold, "format-text-bold-symbolic", N_("Bold")},
    {cmd::italic, "format-text-italic-symbolic", N_("Italic")},
    {cmd::underline, "format-text-underline-symbolic", N_("Underline")},
    {cmd::strikethrough, "format-text-strikethrough-symbolic", N_("Strikethrough")},
    {cmd::justify_left, "format-justify-left-symbolic", N_("Align Left")},
    {cmd::justify_center, "format-justify-center-symbolic", N_("Center")},
    {cmd::justify_right, "format-justify-right-symbolic", N_("Align Right")},
    {cmd::indent, "format-indent-more-symbolic", N_("Indent")},
    {cmd::outdent, "format-indent-less-symbolic", N_("Outdent")},
    {cmd::fore_color, "format-text-rich-symbolic", N_("Text Color")},
    {cmd::font_name, nullptr, N_("Font")},
    {cmd::font_size, nullptr, N_("Font Size")},
    {cmd::insert_ordered_list, "view-list-ordered-symbolic", N_("Numbered List")},
    {cmd::insert_unordered_list, "view-list-bullet-symbolic", N_("Bulleted List")},
    {cmd::insert_link, "insert-link-symbolic", N_("Insert Link")},
    {cmd::insert_image, "insert-image-symbolic", N_("Insert Image")},
    {cmd::attach_file, "mail-attachment-symbolic", N_("Attach Files")},
}};

const CommandLook* look_for(std::string_view command) {
    for (const auto& look : command_looks)
        if (look.command == command) return &look;
    return nullptr;
}

// Never returns null: a command that is not in the table, or has no icon there, gets the bold
// icon.
const char* icon_for(std::string_view command) {
    auto* look = look_for(command);
    return look && look->icon ? look->icon : "format-text-bold-symbolic";
}

const char* tooltip_for(std::string_view command) {
    // N_ only marks the text for translation, so the translation itself is looked up here, each
    // time a tooltip is asked for. An unknown command gives an empty text.
    auto* look = look_for(command);
    return look ? _(look->tip) : "";
}

// An image button: on/off for the styles, momentary for link, image and attach; a spacer is an inert gap.
class ToolbarButton : public CVTComposerEditorToolbarButtonProtocol {
public:
    // command_ is a view and not a copy, so the text passed in must outlive the button. The
    // toolbar passes entries of its static command lists.
    explicit ToolbarButton(std::string_view command) : command_(command) {
        bool momentary = command == cmd::fore_color || command == cmd::insert_link || command == cmd::insert_image ||
                         command == cmd::attach_file;
        // A spacer returns before any icon, tooltip or click handler is set, so it can never send
        // a command.
        if (command == cmd::spacer) {
            button_ = std::make_unique<Gtk::Button>();
            button_->set_sensitive(false);
            button_->set_can_focus(false);
            return;
        }
        button_ = momentary ? std::make_unique<Gtk::Button>() : std::make_unique<Gtk::ToggleButton>();
        button_->set_icon_name(icon_for(command));
        button_->set_has_frame(false);
        // A click leaves the keyboard focus where it is, so that using a style button does not
        // take it away from the editor.
        button_->set_focus_on_click(false);
        button_->set_tooltip_text(tooltip_for(command));
        accessible::set_label(*button_, tooltip_for(command));
        button_->signal_clicked().connect([this] {
            // While update_state is setting the toggle, a click signal is ignored; the page's own
            // report must not be sent back to it as a new command.
            if (auto* toggle = dynamic_cast<Gtk::ToggleButton*>(button_.get()); toggle && updating_) return;
            if (command_button_delegatex) command_button_delegatex->handle_command(command_, std::nullopt);
        });
    }
    std::string_view btn_command() const override { return command_; }
    Gtk::Widget& widget() override { return *button_; }
    void update_state(const nlohmann::json* value) override {
        auto* toggle = dynamic_cast<Gtk::ToggleButton*>(button_.get());
        // A missing or non-integer value leaves the toggle as it stands. Integers above 0 switch
        // it on, 0 and below switch it off.
        if (!toggle || !value || !value->is_number_integer()) return;
        updating_ = true;
        toggle->set_active(value->get<long long>() > 0);
        updating_ = false;
    }
    void set_enabled(bool enabled) override {
        // A spacer keeps the insensitive state it got in the constructor, even when the whole
        // toolbar is enabled.
        if (command_ != cmd::spacer) button_->set_sensitive(enabled);
    }
    void update_dark_mode(bool) override {}  // the toolbar's style class tints every picture

private:
    std::string_view command_;
    std::unique_ptr<Gtk::Button> button_;
    bool updating_ = false;
};

constexpr const char* default_font_title = N_("Default");

// The font family and size pop-ups: a button showing the current choice over a list of choices.
class ToolbarPopUp : public CVTComposerEditorToolbarButtonProtocol {
public:
    // Fills the list once. Sizes are stored as integers and families as strings, and update_state
    // relies on that difference when it compares the page's value with the entries.
    explicit ToolbarPopUp(std::string_view command) : command_(command) {
        label_.set_ellipsize(Pango::EllipsizeMode::END);
        label_.set_xalign(0);
        button_.set_child(label_);
        button_.set_has_frame(false);
        button_.set_always_show_arrow(false);
        button_.set_tooltip_text(tooltip_for(command));
        // Until the page tells what the selection uses: the default font, and what the size pop-up is for.
        label_.set_text(command == cmd::font_name ? _(default_font_title) : _("Size"));
        // The list grows with its content up to 300 pixels and scrolls vertically beyond that; it
        // never scrolls sideways.
        scroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroll_.set_max_content_height(300);
        scroll_.set_propagate_natural_height(true);
        scroll_.set_child(list_);
        popover_.set_child(scroll_);
        button_.set_popover(popover_);
        if (command == cmd::font_size) {
            for (int size : {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 24, 36, 48, 64, 72, 96})
                add_item(std::to_string(size), size);
        } else if (command == cmd::font_name) {
            std::vector<std::string> families;
            for (auto& family : button_.get_pango_context()->list_families()) families.push_back(family->get_name());
            std::sort(families.begin(), families.end());
            for (auto& family : families) add_item(family, family);
        }
        list_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
            // The row's index is also the index into values_ and titles_. The choice is shown at
            // once, before the page confirms it, and then sent with its value: picking 14 sends
            // the integer 14.
            auto index = std::size_t(row->get_index());
            popover_.popdown();
            if (index >= values_.size()) return;
            select(index);
            if (command_button_delegatex) command_button_delegatex->handle_command(command_, values_[index]);
        });
    }
    std::string_view btn_command() const override { return command_; }
    Gtk::Widget& widget() override { return button_; }
    void update_state(const nlohmann::json* value) override {
        // No value means that the page said nothing about this property, so the choice shown
        // stays.
        if (!value) return;
        for (std::size_t i = 0; i < values_.size(); ++i) {
            // Sizes must be integers and match exactly: 14 selects the entry 14, while 20, which
            // is not listed, selects none. Family names match without regard to ASCII case, so
            // "arial" finds "Arial".
            bool match = command_ == cmd::font_size
                             ? value->is_number_integer() && value->get<long long>() == values_[i].get<long long>()
                             : value->is_string() &&
                                   ascii_lower(value->get<std::string>()) == ascii_lower(values_[i].get<std::string>());
            if (match) return select(i);
        }
        // A family of no entry (the page's default stack starts with a name no desktop has) shows in the
        // desktop's default font.
        if (command_ == cmd::font_name && !selected_) label_.set_text(_(default_font_title));
    }
    void set_enabled(bool enabled) override { button_.set_sensitive(enabled); }
    void update_dark_mode(bool) override {}

    std::optional<std::size_t> selected() const { return selected_; }
    Gtk::ListBox& list() { return list_; }

private:
    // Appends to the list, values_ and titles_ together; a row added to only one of them would
    // shift every later choice.
    void add_item(const std::string& title, nlohmann::json value) {
        auto* label = Gtk::make_managed<Gtk::Label>(title);
        label->set_xalign(0);
        list_.append(*label);
        values_.push_back(std::move(value));
        titles_.push_back(title);
    }
    // The index must be that of an existing entry. Selecting a row in code does not activate it,
    // so update_state can call this without sending a command back to the editor.
    void select(std::size_t index) {
        selected_ = index;
        label_.set_text(titles_[index]);
        list_.select_row(*list_.get_row_at_index(int(index)));
    }
    std::string_view command_;
    Gtk::MenuButton button_;
    Gtk::Label label_;
    Gtk::Popover popover_;
    Gtk::ScrolledWindow scroll_;
    Gtk::ListBox list_;
    std::vector<nlohmann::json> values_;
    std::vector<std::string> titles_;
    std::optional<std::size_t> selected_;
};

// Channels run from 0 to 1, as Cairo takes them; the default is opaque black.
struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

// The page's "rgb(r,g,b)" or "rgba(r,g,b,a)" text; black for anything else.
Rgba color_from_state(const nlohmann::json* value) {
    // Without text the result is the default colour, which is how a selection with no reported
    // colour turns the well black.
    if (!value || !value->is_string()) return {};
    std::string_view text = value->get_ref<const std::string&>();
    if (text.starts_with("rgba(")) text.remove_prefix(5);
    else if (text.starts_with("rgb(")) text.remove_prefix(4);
    if (text.ends_with(")")) text.remove_suffix(1);
    // Splits at the commas and drops empty pieces. "rgba(51,102,153,0.5)" gives 51, 102, 153 and
    // 0.5, hence 0.2, 0.4, 0.6 and alpha 0.5.
    std::vector<double> parts;
    while (!text.empty()) {
        auto comma = text.find(',');
        std::string part(text.substr(0, comma));
        if (!part.empty()) parts.push_back(std::strtod(part.c_str(), nullptr));
        // Without a further comma the piece just read was the last one.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    // Only the colour channels are divided by 255; alpha is already between 0 and 1 in this
    // notation. Three numbers mean an opaque colour, and any other count falls through to black.
    if (parts.size() == 4) return {parts[0] / 255, parts[1] / 255, parts[2] / 255, parts[3]};
    if (parts.size() == 3) return {parts[0] / 255, parts[1] / 255, parts[2] / 255, 1};
    return {};
}

// Turns 0 to 1 channels back into the 0 to 255 form: the gray of the menu, 2/3 in each channel,
// becomes "rgba(170,170,170,1.00)".
std::string css_rgba_string(const Rgba& c) {
    char text[64];
    std::snprintf(text, sizeof text, "rgba(%.0f,%.0f,%.0f,%.2f)", c.red * 255, c.green * 255, c.blue * 255, c.alpha);
    return text;
}

// The text colour: a small rounded well showing the colour at the selection; a click lists the colours.
class ToolbarColorWell : public CVTComposerEditorToolbarButtonProtocol {
public:
    struct ToolbarColor {
        std::string name;
        Rgba color;
    };

    explicit ToolbarColorWell(std::string_view command) : command_(command) {
        area_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
            // The radius never exceeds half of either side. In the 10 by 10 frame that
            // layout_commands gives the well, 5 is exactly half, so the well is drawn as a circle.
            double r = std::min({5.0, width / 2.0, height / 2.0});
            // A new sub-path keeps Cairo from drawing a line from an earlier point to the first
            // arc. The four arcs then run clockwise from the top right corner, and Cairo joins
            // them with the straight sides.
            cr->begin_new_sub_path();
            cr->arc(width - r, r, r, -M_PI / 2, 0);
            cr->arc(width - r, height - r, r, 0, M_PI / 2);
            cr->arc(r, height - r, r, M_PI / 2, M_PI);
            cr->arc(r, r, r, M_PI, 3 * M_PI / 2);
            cr->close_path();
            const auto& c = toolbar_color.color;
            // A disabled well keeps its colour at half its alpha.
            cr->set_source_rgba(c.red, c.green, c.blue, c.alpha * (enabled_ ? 1.0 : 0.5));
            cr->fill();
        });
        auto menu = Gio::Menu::create();
        // Each item carries its index in toolbar_colors as the action's target, so the menu and
        // the action below must read the same list in the same order.
        for (std::size_t i = 0; i < toolbar_colors().size(); ++i) {
            auto item = Gio::MenuItem::create(localized(toolbar_colors()[i].name), "");
            item->set_action_and_target("well.color", Glib::Variant<int>::create(int(i)));
            menu->append_item(item);
        }
        auto actions = Gio::SimpleActionGroup::create();
        actions->add_action_with_parameter("color", Glib::VARIANT_TYPE_INT32, [this](const Glib::VariantBase& p) {
            // The index is checked before use, since it arrives as a plain integer through the
            // action. The chosen colour is only sent; the well itself changes when the page
            // reports its state.
            auto index = std::size_t(Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(p).get());
            if (index < toolbar_colors().size() && command_button_delegatex)
                command_button_delegatex->handle_command(command_, css_rgba_string(toolbar_colors()[index].color));
        });
        // The menu finds "well.color" because its popover is a child of the area that carries the
        // "well" group.
        area_.insert_action_group("well", actions);
        menu_.set_menu_model(menu);
        menu_.set_has_arrow(false);
        menu_.set_parent(area_);
        auto click = Gtk::GestureClick::create();
        click->signal_pressed().connect([this](int, double, double) {
            if (!enabled_) return;
            // The menu opens from the lower left corner of the well.
            menu_.set_pointing_to(Gdk::Rectangle(0, area_.get_height(), 1, 1));
            menu_.popup();
        });
        area_.add_controller(click);
        area_.set_tooltip_text(tooltip_for(command));
    }
    // The popover was attached with set_parent, so it has to be detached by hand before the area
    // is destroyed.
    ~ToolbarColorWell() override { menu_.unparent(); }

    static const std::vector<ToolbarColor>& toolbar_colors() {
        static const std::vector<ToolbarColor> colors{
            {N_("Black"), {0, 0, 0, 1}}, {N_("Gray"), {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}}, {N_("Red"), {1, 0, 0, 1}}};
        return colors;
    }

    std::string_view btn_command() const override { return command_; }
    Gtk::Widget& widget() override { return area_; }
    void update_state(const nlohmann::json* value) override {
        // A null value is passed on as well and gives black, so unlike the toggles and pop-ups the
        // well does not keep its last state.
        toolbar_color = {"Generic", color_from_state(value)};
        area_.queue_draw();
    }
    void set_enabled(bool enabled) override {
        enabled_ = enabled;
        area_.queue_draw();
    }
    void update_dark_mode(bool) override {}

    ToolbarColor toolbar_color{"Black", {0, 0, 0, 1}};
    Gtk::PopoverMenu& menu() { return menu_; }
    bool enabled() const { return enabled_; }

private:
    std::string_view command_;
    Gtk::DrawingArea area_;
    Gtk::PopoverMenu menu_;
    bool enabled_ = true;
};

std::unique_ptr<CVTComposerEditorToolbarButtonProtocol> make_button(std::string_view command) {
    if (command == cmd::font_name || command == cmd::font_size) return std::make_unique<ToolbarPopUp>(command);
    if (command == cmd::fore_color) return std::make_unique<ToolbarColorWell>(command);
    return std::make_unique<ToolbarButton>(command);
}

}  // namespace

// Forwards the link sheet's answer while the toolbar lives.
class ToolbarLinkReceiver : public CVTComposerEditorToolbarLinkViewControllerProtocol {
public:
    // The link sheet holds this receiver only weakly, while the toolbar owns it. The toolbar's
    // destructor also clears the pointer, so an answer that still gets here finds null and is
    // dropped.
    explicit ToolbarLinkReceiver(CVTComposerEditorToolbarViewController* toolbar) : toolbar(toolbar) {}
    void did_enter_link(const std::string& text) override {
        if (toolbar) toolbar->did_enter_link(text);
    }
    CVTComposerEditorToolbarViewController* toolbar;
};

// The attach button's secondary menu, parented on the button while the toolbar lives.
class ToolbarAttachMenu {
public:
    // The menu, its actions and the click gesture all hang on the attach button, and the actions
    // refer to the toolbar directly. This object must therefore go before both of them.
    ToolbarAttachMenu(Gtk::Widget& button, CVTComposerEditorToolbarViewController& toolbar) : button_(button) {
        auto menu = Gio::Menu::create();
        menu->append(_("Attach Files\u2026"), "attach.files");
        menu->append(_("Attach Folder\u2026"), "attach.folder");
        auto actions = Gio::SimpleActionGroup::create();
        actions->add_action("files", [&toolbar] { toolbar.attach_files(); });
        actions->add_action("folder", [&toolbar] { toolbar.attach_folders(); });
        button.insert_action_group("attach", actions);
        menu_.set_menu_model(menu);
        menu_.set_has_arrow(false);
        menu_.set_parent(button);
        click_ = Gtk::GestureClick::create();
        // Only the secondary button opens the menu; the primary click stays with the button and
        // goes through handle_command to attach_files.
        click_->set_button(GDK_BUTTON_SECONDARY);
        click_->signal_pressed().connect([this](int, double x, double y) {
            if (!button_.get_sensitive()) return;
            menu_.set_pointing_to(Gdk::Rectangle(int(x), int(y), 1, 1));
            menu_.popup();
        });
        button.add_controller(click_);
    }
    // Undoes what the constructor added to the button, which must still exist here.
    ~ToolbarAttachMenu() {
        button_.remove_controller(click_);
        button_.insert_action_group("attach", {});
        menu_.unparent();
    }
    Gtk::PopoverMenu menu_;

private:
    Gtk::Widget& button_;
    Glib::RefPtr<Gtk::GestureClick> click_;
};

// Where one control is to end up. A control that is not shown still gets a frame of zero width, so
// that it has a place to slide to.
struct CVTComposerEditorToolbarViewController::Placement {
    ToolbarFrame frame;
    bool shown = false;
};

// The order here is the order on screen, and toolbar_buttons makes one control per entry. The
// spacer occurs several times, so a command alone does not identify a control.
const std::vector<std::string_view>& CVTComposerEditorToolbarViewController::extended_commands() {
    static const std::vector<std::string_view> commands{
        cmd::fore_color,   cmd::spacer,         cmd::bold,          cmd::italic,  cmd::font_name,
        cmd::spacer,       cmd::font_size,      cmd::spacer,        cmd::justify_left, cmd::justify_center,
        cmd::justify_right, cmd::spacer,        cmd::outdent,       cmd::indent,  cmd::spacer,
        cmd::insert_ordered_list, cmd::insert_unordered_list, cmd::spacer, cmd::insert_link, cmd::insert_image,
        cmd::attach_file};
    return commands;
}

const std::vector<std::string_view>& CVTComposerEditorToolbarViewController::basic_commands() {
    // These are also in the extended list: the collapsed row shows a subset of the same controls
    // and makes none of its own.
    static const std::vector<std::string_view> commands{cmd::insert_link, cmd::insert_image, cmd::attach_file};
    return commands;
}

CVTComposerEditorToolbarViewController::CVTComposerEditorToolbarViewController(UserDefaults* defaults)
    : run_file_panel(run_native_file_panel), defaults_(defaults ? *defaults : UserDefaults::standard()) {
    link_receiver_ = std::make_shared<ToolbarLinkReceiver>(this);
}

// The order matters: the receiver is silenced and the attach menu removed while the attach button
// still exists, and the tick callback, which refers to this object, is stopped before the controls
// leave the container.
CVTComposerEditorToolbarViewController::~CVTComposerEditorToolbarViewController() {
    link_receiver_->toolbar = nullptr;
    attach_menu_.reset();
    if (tick_id_) fixed_.remove_tick_callback(tick_id_);
    for (auto& button : buttons_)
        if (button->widget().get_parent()) fixed_.remove(button->widget());
    if (expand_btn_ && expand_btn_->get_parent()) fixed_.remove(*expand_btn_);
    if (fixed_.get_parent()) fixed_.unparent();
}

void CVTComposerEditorToolbarViewController::setup_view() {
    add_composer_style(toolbar_css);
    view().add_css_class("cvt-editor-toolbar");
    view().set_size_request(-1, int(toolbar_height));
    // Controls are placed at offsets that may lie outside the container, so drawing must not be
    // clipped to its bounds.
    fixed_.set_overflow(Gtk::Overflow::VISIBLE);
    view().add_subview(fixed_);
    fill_superview_centered(fixed_);
}

void CVTComposerEditorToolbarViewController::appearance_changed() {
    // Exactly one of the two classes remains, and the style sheet picks the tint of the pictures
    // by it.
    view().remove_css_class(dark_mode ? "light" : "dark");
    view().add_css_class(dark_mode ? "dark" : "light");
    for (auto& button : buttons_) button->update_dark_mode(dark_mode);
}

bool CVTComposerEditorToolbarViewController::signature_mode() const {
    return composer_message && composer_message->is_signature();
}

Gtk::ToggleButton& CVTComposerEditorToolbarViewController::expand_btn() {
    if (!expand_btn_) {
        expand_btn_ = std::make_unique<Gtk::ToggleButton>();
        expand_btn_->set_icon_name("view-more-horizontal-symbolic");
        expand_btn_->set_has_frame(false);
        expand_btn_->set_focus_on_click(false);
        expand_btn_->set_tooltip_text(_("Formatting"));
        accessible::set_label(*expand_btn_, _("Formatting"));
        expand_btn_->add_css_class("cvt-toolbar-expand");
        expand_btn_->signal_toggled().connect([this] {
            // Ignores the toggle while restore_expanded_state sets it; otherwise restoring would
            // write the preference again and start an animation.
            if (!restoring_) act_toolbar_expand();
        });
    }
    return *expand_btn_;
}

const std::vector<std::unique_ptr<CVTComposerEditorToolbarButtonProtocol>>&
CVTComposerEditorToolbarViewController::toolbar_buttons() {
    // Built once, on first use. frames_ and shown_ get an entry for each button, so that one index
    // serves all three lists.
    if (buttons_.empty()) {
        for (auto command : extended_commands()) {
            auto button = make_button(command);
            button->command_button_delegatex = this;
            buttons_.push_back(std::move(button));
            frames_.push_back({});
            shown_.push_back(false);
        }
        // Made only after the loop: button_for_command calls this method again, and the filled
        // buttons_ makes that inner call return at once instead of building a second set.
        attach_menu_ = std::make_unique<ToolbarAttachMenu>(button_for_command(cmd::attach_file)->widget(), *this);
    }
    return buttons_;
}

Gtk::PopoverMenu& CVTComposerEditorToolbarViewController::attach_menu() {
    toolbar_buttons();
    return attach_menu_->menu_;
}

void CVTComposerEditorToolbarViewController::set_composer_message(std::shared_ptr<CVTComposerMessageProtocol> message) {
    composer_message = std::move(message);
    // Asks for the view first, because the expand button is placed in the container that
    // setup_view fills.
    view();
    if (!expand_added_) {
        fixed_.put(expand_btn(), 0, 0);
        expand_added_ = true;
    }
    expand_btn().set_size_request(30, 30);
    // A signature's toolbar starts 26 further left. The row of commands moves by the same amount,
    // from 71 to 45, so its distance from this button stays the same.
    fixed_.move(expand_btn(), signature_mode() ? 0 : 26, -my_minus);
    restore_expanded_state();
}

void CVTComposerEditorToolbarViewController::restore_expanded_state() {
    restoring_ = true;
    // A stored value above 0 means expanded; the layout is then applied without a slide.
    expand_btn().set_active(defaults_.integer_for_key(toolbar_expanded_key) > 0);
    restoring_ = false;
    layout_commands(expand_btn().get_active() ? extended_commands() : basic_commands(), true);
}

void CVTComposerEditorToolbarViewController::act_toolbar_expand() {
    bool on = expand_btn().get_active();
    // The preference is stored before the row moves, so the next message opens with the same
    // choice.
    defaults_.set(toolbar_expanded_key, (long long)(on ? 1 : 0));
    defaults_.synchronize();
    layout_commands(on ? extended_commands() : basic_commands(), false);
}

// Computes a frame for every control from left to right, hands them to place and resets the
// selection state. The list decides only which controls show; their order comes from buttons_.
void CVTComposerEditorToolbarViewController::layout_commands(const std::vector<std::string_view>& commands, bool at_once) {
    std::vector<std::string_view> list = commands;
    bool signature = signature_mode();
    if (signature) {
        // A signature offers neither attachments nor lists. The filter works on a copy, since the
        // list passed in is shared by all toolbars.
        std::erase_if(list, [](std::string_view c) {
            return c == cmd::attach_file || c == cmd::insert_ordered_list || c == cmd::insert_unordered_list;
        });
        at_once = true;
    }
    view();
    toolbar_buttons();
    double x = signature ? 45.0 : 71.0;
    std::vector<Placement> placements;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        auto command = buttons_[i]->btn_command();
        const auto& current = frames_[i];
        if (std::find(list.begin(), list.end(), command) == list.end()) {
            // A collapsed control takes no room: it gets the x its next shown neighbour will have,
            // so it slides there before it vanishes. In the basic row everything left of the link
            // button collapses to 71.
            placements.push_back({{x, current.y, 0, current.height}, false});
            continue;
        }
        // In the basic row link, image and attach stand at 71, 91 and 111. In the extended row the
        // well (10) and a spacer (10) put bold at 91, and the wider pop-ups and further gaps push
        // link to 451.
        ToolbarFrame frame{x, -my_minus, 20.0, 30.0};
        if (command == cmd::font_name) frame = {x, -1.0 - my_minus, 90.0, 30.0};
        else if (command == cmd::font_size) frame = {x, -1.0 - my_minus, 40.0, 30.0};
        else if (command == cmd::fore_color) frame = {x, 10.0 - my_minus, 10.0, 10.0};
        else if (command == cmd::spacer) frame = {x, -my_minus, 10.0, 30.0};
        placements.push_back({frame, true});
        x += frame.width;
    }
    place(std::move(placements), at_once);
    // An empty report makes the well black and forgets the last anchorHref, while toggles and
    // pop-ups keep their state until the page reports again.
    apply_selection_state(nlohmann::json::object());
}

void CVTComposerEditorToolbarViewController::place(std::vector<Placement> placements, bool at_once) {
    // A slide still running is stopped first, so that two callbacks never move the same controls.
    if (tick_id_) {
        fixed_.remove_tick_callback(tick_id_);
        tick_id_ = 0;
    }
    // Saved before the loop overwrites frames_; both ends of the slide are read from these two
    // lists while it runs.
    from_frames_ = frames_;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        auto& widget = buttons_[i]->widget();
        // On the first layout the controls are not yet in the container, and they must be before
        // move can be used on them.
        if (!widget.get_parent()) fixed_.put(widget, 0, 0);
        frames_[i] = placements[i].frame;
        shown_[i] = placements[i].shown;
    }
    // Shown controls take their size at once and slide; collapsed ones slide and disappear at the end.
    auto apply = [this](double progress) {
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            auto& widget = buttons_[i]->widget();
            const auto& to = frames_[i];
            const auto& from = from_frames_[i];
            double t = from.width > 0 || shown_[i] ? progress : 1.0;  // a control appearing slides from where it stood collapsed
            // Linear between the two frames: when the row expands, the link button goes from 71 to
            // 451 and stands at 261 at progress 0.5.
            double x = from.x + (to.x - from.x) * t;
            double y = from.y + (to.y - from.y) * t;
            // A control that is going away stays visible until progress reaches 1, provided that
            // it had a width before; one that was already collapsed never appears.
            bool visible = shown_[i] || (progress < 1.0 && from.width > 0);
            widget.set_visible(visible);
            if (!visible) continue;
            // A disappearing control keeps its old size on the way, since its target width is
            // zero.
            const auto& size = shown_[i] ? to : from;
            widget.set_size_request(int(size.width), int(size.height));
            fixed_.move(widget, x, y);
        }
    };
    if (at_once) {
        // Progress 1 puts everything at its target and hides the collapsed controls in the same
        // step.
        apply(1.0);
        return;
    }
    apply(0.0);
    // Zero means that no frame has been seen yet. The first tick sets the start, so the slide
    // begins with progress 0 however late that frame comes.
    animation_start_ = 0;
    tick_id_ = fixed_.add_tick_callback([this, apply](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        auto now = clock->get_frame_time();
        if (!animation_start_) animation_start_ = now;
        // Frame times are in microseconds, hence the factor 1e6. The easing below turns 0.25 into
        // 0.0625 * 2.5 = 0.156 and leaves 0.5 at 0.5; past the end, progress is held at 1.
        double progress = std::min(1.0, double(now - animation_start_) / (animation_seconds * 1e6));
        // Ease in and out, as the platform's default timing does.
        apply(progress < 1.0 ? progress * progress * (3 - 2 * progress) : 1.0);
        if (progress < 1.0) return true;
        // Returning false removes the callback, so the id is cleared to keep place and the
        // destructor from removing it a second time.
        tick_id_ = 0;
        return false;
    });
}

// Gives the target frame, even while a slide is running. The occurrence counts from 0 and tells
// repeated commands apart: in the extended row the spacer with occurrence 1 stands at x 221.
ToolbarFrame CVTComposerEditorToolbarViewController::frame_of(std::string_view command, std::size_t occurrence) {
    toolbar_buttons();
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i]->btn_command() != command) continue;
        if (occurrence-- == 0) return frames_[i];
    }
    return {};
}

// Finds the first match only, which is enough for every command but the repeated spacer. Builds
// the buttons if there are none yet.
CVTComposerEditorToolbarButtonProtocol* CVTComposerEditorToolbarViewController::button_for_command(std::string_view command) {
    for (auto& button : toolbar_buttons())
        if (button->btn_command() == command) return button.get();
    return nullptr;
}

void CVTComposerEditorToolbarViewController::set_buttons_enabled(bool enabled) {
    for (auto& button : toolbar_buttons()) button->set_enabled(enabled);
}

void CVTComposerEditorToolbarViewController::apply_selection_state(const nlohmann::json& state) {
    // Anything but an object counts as an empty report. The copy is kept because begin_link_flow
    // reads anchorHref from it later, and because the controls are given pointers into it.
    my_last_selection = state.is_object() ? state : nlohmann::json::object();
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> keys{{
        {"bold", cmd::bold},
        {"underline", cmd::underline},
        {"italic", cmd::italic},
        {"strikethrough", cmd::strikethrough},
        {"indent", cmd::indent},
        {"outdent", cmd::outdent},
        {"justifyLeft", cmd::justify_left},
        {"justifyCenter", cmd::justify_center},
        {"justifyRight", cmd::justify_right},
        {"fontSizePx", cmd::font_size},
        {"fontName", cmd::font_name},
        {"foreColor", cmd::fore_color},
    }};
    for (auto [key, command] : keys) {
        auto* button = button_for_command(command);
        // Underline and strikethrough are reported by the page but are not in extended_commands,
        // so no control is found for them and they are passed over.
        if (!button) continue;
        auto found = my_last_selection.find(std::string(key));
        // A null pointer says that the key was missing from the report; each control decides for
        // itself what that means.
        button->update_state(found == my_last_selection.end() ? nullptr : &*found);
    }
}

void CVTComposerEditorToolbarViewController::handle_command(std::string_view command, std::optional<nlohmann::json> value) {
    auto delegate = composer_editor_toolbar_delegatex.lock();
    // Font, size and colour share one editor command and differ only in the argument's key: the
    // size 14 is sent as {"size": 14}. An empty key marks all other commands.
    auto css_key = command == cmd::font_name ? "font" : command == cmd::font_size ? "size" : command == cmd::fore_color ? "color" : "";
    if (*css_key) {
        if (!delegate) return;
        auto arguments = nlohmann::json::object();
        if (value) arguments[css_key] = *value;
        return delegate->run_editor_command(cmd::style_with_css, std::move(arguments), nullptr);
    }
    // These three need an answer from the user first, so each starts its own flow; the remaining
    // commands go to the editor without arguments.
    if (command == cmd::insert_link) return begin_link_flow();
    if (command == cmd::insert_image) return begin_image_flow();
    if (command == cmd::attach_file) return attach_files();
    if (delegate) delegate->run_editor_command(command, nlohmann::json::object(), nullptr);
}

Gtk::Window* CVTComposerEditorToolbarViewController::window() {
    // Null while the view is not loaded or is not inside a window; the checks avoid loading the
    // view just to answer this.
    return is_view_loaded() ? dynamic_cast<Gtk::Window*>(view().get_root()) : nullptr;
}

void CVTComposerEditorToolbarViewController::begin_link_flow() {
    auto delegate = composer_editor_toolbar_delegatex.lock();
    if (!delegate) return;
    std::optional<std::string> anchor;
    // Read before the editor is asked for anything, because a new report may replace the last
    // selection while the flow is waiting.
    if (auto found = my_last_selection.find("anchorHref"); found != my_last_selection.end() && found->is_string())
        anchor = found->get<std::string>();
    std::weak_ptr<bool> alive = alive_;
    // The sheet opens only after the editor has finished backup_range, and from the main queue. By
    // then the toolbar may be gone, so alive_ is checked before any member is used.
    delegate->run_editor_command(cmd::backup_range, nlohmann::json::object(), [this, alive, anchor] {
        main_queue::async([this, alive, anchor] {
            if (alive.expired()) return;
            auto sheet = std::make_shared<CVTComposerEditorToolbarLinkViewController>();
            sheet->composer_toolbar_link_delegatex = link_receiver_;
            sheet->anchor_href = anchor;
            link_sheet = sheet;
            // From here the sheet keeps itself alive, and its answer returns through
            // link_receiver_ to did_enter_link.
            sheet->present(window());
        });
    });
}

void CVTComposerEditorToolbarViewController::begin_image_flow() {
    auto delegate = composer_editor_toolbar_delegatex.lock();
    if (!delegate) return;
    std::weak_ptr<bool> alive = alive_;
    // As with links, the panel waits until backup_range has completed, so the range is stored
    // before the panel opens.
    delegate->run_editor_command(cmd::backup_range, nlohmann::json::object(), [this, alive] {
        main_queue::async([this, alive] {
            if (alive.expired()) return;
            ToolbarFilePanel panel;
            panel.suffixes = {"tif", "tiff", "jpg", "jpeg", "gif", "png", "ico", "bmp", "cur"};
            run_file_panel(window(), panel, [this, alive](std::vector<std::filesystem::path> chosen) {
                // With no file chosen the flow ends here and the editor gets no further command.
                if (chosen.empty()) return;
                main_queue::async([this, alive, file = chosen.front()] {
                    // The expiry is tested first, so the delegate member is read only while the
                    // toolbar exists. Just the first path is sent, as the value of "insert_image".
                    auto delegate = alive.expired() ? nullptr : composer_editor_toolbar_delegatex.lock();
                    if (delegate)
                        delegate->run_editor_command(cmd::insert_image, {{"insert_image", file.string()}}, nullptr);
                });
            });
        });
    });
}

void CVTComposerEditorToolbarViewController::attach_files() { run_attach_panel(false); }

void CVTComposerEditorToolbarViewController::attach_folders() { run_attach_panel(true); }

// Files and folders share this panel, and both end in the same attach_file command. Unlike the
// link and image flows it opens at once, without a backup_range.
void CVTComposerEditorToolbarViewController::run_attach_panel(bool folders) {
    std::weak_ptr<bool> alive = alive_;
    ToolbarFilePanel panel;
    panel.multiple = true;
    panel.select_folder = folders;
    run_file_panel(window(), panel, [this, alive](std::vector<std::filesystem::path> chosen) {
        if (chosen.empty()) return;
        main_queue::async([this, alive, chosen] {
            auto delegate = alive.expired() ? nullptr : composer_editor_toolbar_delegatex.lock();
            if (!delegate) return;
            auto files = nlohmann::json::array();
            // All chosen paths go out in one command as an array, also when there is only one.
            for (const auto& file : chosen) files.push_back(file.string());
            delegate->run_editor_command(cmd::attach_file, {{"attach_file", files}}, nullptr);
        });
    });
}

void CVTComposerEditorToolbarViewController::did_enter_link(const std::string& text) {
    // Pressing OK on an empty field hands over an empty address, and that inserts nothing.
    if (text.empty()) return;
    if (auto delegate = composer_editor_toolbar_delegatex.lock())
        delegate->run_editor_command(cmd::insert_link, {{"link", text}}, nullptr);
}

}  // namespace vantor
