/*
 * Provides the widgets, label rows and account choosers that preference panes are built from. A
 * menu choice arrives as an index into the pop-up's entries; the pop-up selects that entry and
 * emits it, and the row or chooser on top stores it or passes it on. Saved values travel the other
 * way: they are matched against the entries and selected without emitting, so loading a pane
 * writes nothing back. The sender choosers and check boxes use the shared preference data, while
 * the account chooser uses the user defaults. A saved value that matches no entry leaves nothing
 * selected.
 */
#include "CVTPrefControls.h"

#include <cmath>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Model/CVTAccount.h"
#include "ViewKit/Base/ViewExtensions.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

// A missing value and one of another kind both give nothing, so callers fall back to their default
// in either case.
std::optional<long long> preference_integer(const std::string& key) {
    auto value = CVTPreferenceData::shared().get_value(key);
    if (!value) return std::nullopt;
    if (const auto* n = std::get_if<long long>(&*value)) return *n;
    return std::nullopt;
}

Gtk::Button* make_pref_icon_button(const char* icon, const char* tip) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_icon_name(icon);
    button->set_tooltip_text(tip);
    return button;
}

void add_pref_chooser_row(CVTView& view, Gtk::Widget& chooser) {
    view.add_subview(chooser);
    pin_left_to_superview(chooser, 20);
    pin_right_to_superview(chooser, 20);
    pin_top_to_superview(chooser, 20);
    set_height(chooser, 30);
}

Gtk::ListBox* add_pref_list(CVTView& view, const char* name, double top, double bottom) {
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    // The list never scrolls sideways, so its rows have to fit the width. The scrolled window is
    // what gets placed in the view, while the list inside it is returned for filling.
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroll->set_has_frame(true);
    auto* list = Gtk::make_managed<Gtk::ListBox>();
    list->set_name(name);
    list->set_selection_mode(Gtk::SelectionMode::SINGLE);
    scroll->set_child(*list);
    view.add_subview(*scroll);
    pin_left_to_superview(*scroll, 20);
    pin_right_to_superview(*scroll, 20);
    pin_top_to_superview(*scroll, top);
    pin_bottom_to_superview(*scroll, bottom);
    return list;
}

void stroke_pref_circle(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    // A fresh path keeps anything the caller left in the context from being stroked as well.
    cr->begin_new_path();
    // The half point taken off the radius keeps the 1 point line inside the picture: at 16 points
    // the radius is 7.5 and the line covers 7 to 8.
    cr->arc(width / 2.0, height / 2.0, std::min(width, height) / 2.0 - 0.5, 0, 2 * M_PI);
    cr->set_source_rgba(0, 0, 0, 0.2);
    cr->set_line_width(1);
    cr->stroke();
}

// ---- pop-up button

namespace {

// Walks the whole widget tree, because the label that shows the title sits somewhere inside the
// button's own children.
void ellipsize_labels(Gtk::Widget& widget) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) label->set_ellipsize(Pango::EllipsizeMode::END);
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) ellipsize_labels(*child);
}

}  // namespace

CVTPrefPopUpButton::CVTPrefPopUpButton() : group_(Gio::SimpleActionGroup::create()) {
    // The group's name is the first half of "popup.choose", the action that the menu entries are
    // given; the two must agree or the entries do nothing.
    insert_action_group("popup", group_);
    group_->add_action_with_parameter("choose", Glib::VARIANT_TYPE_INT32, [this](const Glib::VariantBase& value) {
        // A negative number turns into a huge one in this cast and fails the range check along
        // with stale indexes.
        auto index = static_cast<size_t>(Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(value).get());
        if (index >= items_.size() || items_[index].separator) return;
        // Selected before the signal goes out, so that a handler asking for the selection already
        // sees the new one.
        select(index);
        // The handler may rebuild this button's entries: it gets its own copy.
        auto item = items_[index];
        chosen_.emit(item);
    });
    set_always_show_arrow(true);
}

// Replaces all entries and clears the selection, so a caller restoring a saved choice has to
// select it after this call.
void CVTPrefPopUpButton::set_items(std::vector<CVTPrefMenuItem> items) {
    items_ = std::move(items);
    selected_.reset();
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].separator) {
            // A separator closes the section collected so far and opens a new one; it gets no menu
            // entry of its own.
            menu->append_section(section);
            section = Gio::Menu::create();
            continue;
        }
        auto entry = Gio::MenuItem::create(items_[i].title, "");
        // The target is the position in the full entry list, separators included. For A,
        // separator, B the targets are 0 and 2.
        entry->set_action_and_target("popup.choose", Glib::Variant<int>::create(static_cast<int>(i)));
        section->append_item(entry);
    }
    // The last section has no separator after it to close it, so it is added here.
    menu->append_section(section);
    set_menu_model(menu);
    show_title();
}

void CVTPrefPopUpButton::select(std::optional<size_t> index) {
    // An index past the end or on a separator clears the selection instead of failing. Nothing is
    // emitted here; only a choice from the menu does that.
    selected_ = index && *index < items_.size() && !items_[*index].separator ? index : std::nullopt;
    show_title();
}

// Called after each change of entries or selection. The ellipsis is set again every time, since
// setting the label may give the button a new label widget.
void CVTPrefPopUpButton::show_title() {
    // Nothing selected: the first entry shows, as a pop-up does.
    if (selected_) set_label(items_[*selected_].title);
    else if (!items_.empty()) set_label(items_.front().title);
    else set_label("");
    // A long address ends in an ellipsis inside the button's width rather than widening it over its row.
    for (auto* child = get_first_child(); child; child = child->get_next_sibling()) ellipsize_labels(*child);
}

// ---- rows

Gtk::Label& CVTPrefLabelControlViewController::text_field() {
    // Made on first use, so a pane can reach the label before the row's view is set up, and later
    // calls return the same one.
    if (!text_field_) {
        text_field_ = Gtk::make_managed<Gtk::Label>();
        text_field_->set_xalign(1.0);
        text_field_->set_ellipsize(Pango::EllipsizeMode::END);
    }
    return *text_field_;
}

void CVTPrefLabelControlViewController::setup_view() {
    auto& root = view();
    // The label's text and width are read here only, so they have to be set before the view is set
    // up.
    text_field().set_text(label_text);
    root.add_subview(text_field());
    pin_left_to_superview(text_field());
    set_width(text_field(), label_width);
    pin_center_y_to_superview(text_field());
}

CVTPrefPopUpButton& CVTPrefLabelPopUpViewController::pop_up_button() {
    if (!pop_up_) pop_up_ = Gtk::make_managed<CVTPrefPopUpButton>();
    return *pop_up_;
}

void CVTPrefLabelPopUpViewController::setup_view() {
    // The base goes first because the pop-up is pinned to the right of the label, which must
    // already be in the view.
    CVTPrefLabelControlViewController::setup_view();
    auto& pop_up = pop_up_button();
    pop_up.set_items(pref_menu);
    if (auto stored = preference_integer(pref_key)) {
        for (size_t i = 0; i < pref_menu.size(); ++i) {
            // Separators are skipped because their tag is 0 by default and would match a stored 0.
            // The first entry with the stored tag wins.
            if (!pref_menu[i].separator && pref_menu[i].tag == *stored) {
                pop_up.select(i);
                break;
            }
        }
    }
    // The callback is looked up when a choice is made, so it can be set or replaced after this
    // point. The row itself stores nothing.
    pop_up.signal_chosen().connect([this](const CVTPrefMenuItem& item) {
        if (on_choice) on_choice(item);
    });
    view().add_subview(pop_up);
    pin_left_to_right_of(pop_up, text_field(), 10);
    set_width(pop_up, 200);
    pin_center_y_to_superview(pop_up);
}

Gtk::CheckButton& CVTPrefLabelCheckBoxViewController::button() {
    if (!button_) button_ = Gtk::make_managed<Gtk::CheckButton>();
    return *button_;
}

void CVTPrefLabelCheckBoxViewController::setup_view() {
    CVTPrefLabelControlViewController::setup_view();
    auto& check = button();
    check.set_label(button_text);
    // A value of another kind leaves the box in its default state.
    if (auto stored = preference_integer(pref_key)) check.set_active(*stored != 0);
    // Connected after the stored state is applied, so loading doesn't write the value back. The
    // call is virtual, so a subclass can store the state differently.
    check.signal_toggled().connect([this] { store_state(button().get_active()); });
    view().add_subview(check);
    pin_left_to_right_of(check, text_field(), 10);
    pin_right_to_superview(check, 10);
    pin_center_y_to_superview(check);
}

void CVTPrefLabelCheckBoxViewController::store_state(bool on) {
    // A row without a key still toggles but keeps nothing.
    if (pref_key.empty()) return;
    // Stored as a long long, the kind that preference_integer reads back when the row is next set
    // up.
    CVTPreferenceData::shared().set_value(pref_key, on ? 1LL : 0LL);
}

// ---- sender choosers

std::vector<std::shared_ptr<CVTAccount>> sender_accounts() {
    std::vector<std::shared_ptr<CVTAccount>> out;
    auto manager = CVTAccountManager::shared();
    // Without a manager or a monitor the list is empty. The result is a snapshot that doesn't
    // follow later account changes.
    auto list = manager ? manager->monitor() : nullptr;
    if (!list) return out;
    for (const auto& account : list->objects()) {
        if (account->accountType_case() == account_type::all) continue;
        out.push_back(account);
    }
    return out;
}

CVTPrefChooseSenderViewController::CVTPrefChooseSenderViewController() : key_("pref_default_sender") {}

// Assigned in the body because the base constructor has already set the default sender's key, and
// an inherited member can't be initialised in this class's initialiser list.
CVTPrefChooseGlobalReplyViewController::CVTPrefChooseGlobalReplyViewController() { key_ = "pref_global_reply"; }

std::vector<CVTPrefMenuItem> CVTPrefChooseSenderViewController::head_items() const {
    // The texts are what gets stored, and they are compared letter by letter on loading, so
    // changing one would leave choices saved earlier unmatched. Only the titles are translated.
    return {{_("Selected Account"), 0, std::string("pref_selected_accont"), nullptr, false},
            {_("Last Used"), 0, std::string("pref_last_used"), nullptr, false},
            {_("Ask"), 0, std::string("pref_ask"), nullptr, false},
            {"", 0, std::nullopt, nullptr, true}};
}

std::vector<CVTPrefMenuItem> CVTPrefChooseGlobalReplyViewController::head_items() const {
    return {{_("Selected Account"), 0, std::string("pref_selected_accont"), nullptr, false},
            {"", 0, std::nullopt, nullptr, true}};
}

std::vector<CVTPrefMenuItem> CVTPrefChooseSenderViewController::build_menu() const {
    // Virtual, so the reply chooser puts its shorter head before the same accounts.
    auto items = head_items();
    for (const auto& account : sender_accounts()) {
        auto mail = account->mail();
        // The mail is both the title and the stored value, so an account without one can't be
        // offered.
        if (!mail || mail->empty()) continue;
        items.push_back({*mail, 0, std::nullopt, account, false});
    }
    return items;
}

void CVTPrefChooseSenderViewController::post_load_interface() {
    CVTPrefLabelPopUpViewController::post_load_interface();
    pref_key = key_;
    // Filling the menu clears the selection, which is why the saved value is selected last.
    pop_up_button().set_items(build_menu());
    on_choice = [this](const CVTPrefMenuItem& item) { store_choice(item); };
    select_saved_value();
}

void CVTPrefChooseSenderViewController::select_saved_value() {
    auto value = CVTPreferenceData::shared().get_value(pref_key);
    // A stored value that isn't text counts as nothing saved.
    const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
    if (!text) return;
    const auto& items = pop_up_button().items();
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        // An account entry is matched by its mail and a head entry by its text. If the saved mail
        // is gone from the menu, nothing is selected: the button shows its first title, and the
        // stored value stays as it was.
        bool match = item.account ? item.account->mail() == *text : item.text == *text;
        if (!item.separator && match) {
            pop_up_button().select(i);
            return;
        }
    }
}

void CVTPrefChooseSenderViewController::store_choice(const CVTPrefMenuItem& item) {
    if (item.account) {
        // The mail is the saved identity, so an account whose mail later changes no longer matches
        // the stored choice.
        if (auto mail = item.account->mail()) CVTPreferenceData::shared().set_value(pref_key, *mail);
    } else if (item.text) {
        CVTPreferenceData::shared().set_value(pref_key, *item.text);
    }
}

// ---- account chooser

CVTPrefPopUpButton& CVTPrefChooseAccountViewController::pop_up_button() {
    if (!pop_up_) pop_up_ = Gtk::make_managed<CVTPrefPopUpButton>();
    return *pop_up_;
}

void CVTPrefChooseAccountViewController::setup_view() {
    auto& root = view();
    auto* label = make_label_text_field();
    // The default applies only when no text was set; an empty string counts as set and shows an
    // empty label.
    label->set_text(label_text.value_or(_("Account:")));
    label->set_xalign(0);
    root.add_subview(*label);
    pin_left_to_superview(*label, 5);
    pin_top_to_superview(*label, 2);
    set_width(*label, 60);
    set_height(*label, 20);
    auto& pop_up = pop_up_button();
    root.add_subview(pop_up);
    // The label starts at 5 and is 60 wide, so with the gap of 10 the pop-up starts at 75.
    pin_left_to_right_of(pop_up, *label, 10);
    pin_right_to_superview(pop_up, 5);
    pin_top_to_superview(pop_up);
}

std::vector<std::shared_ptr<CVTAccount>> CVTPrefChooseAccountViewController::monitor_query() const {
    auto manager = CVTAccountManager::shared();
    return manager ? manager->enabled_accounts(true) : std::vector<std::shared_ptr<CVTAccount>>{};
}

void CVTPrefChooseAccountViewController::post_load_interface() {
    CVTViewController::post_load_interface();
    std::vector<CVTPrefMenuItem> items;
    // Virtual, so a subclass can offer other accounts while the filling and the saving stay the
    // same.
    for (const auto& account : monitor_query()) {
        auto mail = account->mail();
        if (mail && !mail->empty()) items.push_back({*mail, 0, std::nullopt, account, false});
    }
    auto& pop_up = pop_up_button();
    pop_up.set_items(std::move(items));
    // Each call connects another handler, so running this twice would report every choice twice.
    pop_up.signal_chosen().connect([this](const CVTPrefMenuItem& item) { store_choice(item); });
    select_saved_account();
}

// Selecting here doesn't tell the delegate, so a pane has to ask for the selected account itself
// when it loads.
void CVTPrefChooseAccountViewController::select_saved_account() {
    auto saved = UserDefaults::standard().string_for_key(pref_choose_account_key);
    if (!saved) return;
    const auto& items = pop_up_button().items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].account && items[i].account->mail() == *saved) {
            pop_up_button().select(i);
            return;
        }
    }
}

std::shared_ptr<CVTAccount> CVTPrefChooseAccountViewController::selected_account() const {
    // Asking before the pop-up exists gives null rather than making it.
    if (!pop_up_) return nullptr;
    const auto& items = pop_up_->items();
    // Nothing chosen yet: the pop-up shows, and the pane works on, its first account.
    auto index = pop_up_->selected().value_or(0);
    // With no entries, index 0 is already out of range and the result is null.
    return index < items.size() ? items[index].account : nullptr;
}

void CVTPrefChooseAccountViewController::store_choice(const CVTPrefMenuItem& item) {
    if (!item.account) return;
    auto mail = item.account->mail();
    if (!mail) return;
    // Saved before the delegate is told, so a delegate that reads the defaults finds the new
    // account.
    UserDefaults::standard().set(pref_choose_account_key, *mail);
    UserDefaults::standard().synchronize();
    if (auto delegate = pref_choose_account_delegatex.lock()) delegate->choose_account_changed(item.account);
}

}  // namespace vantor
