#pragma once
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Singletons/CVTPreferenceData.h"
#include "ViewKit/Base/CVTViewController.h"

namespace vantor {

class CVTAccount;

// One entry of a pop-up: a title and what choosing it stands for (an integer tag, a text, or an account).
// An entry with `separator` set only starts a new section.
struct CVTPrefMenuItem {
    std::string title;
    long long tag = 0;
    std::optional<std::string> text;
    std::shared_ptr<CVTAccount> account;
    bool separator = false;

    static CVTPrefMenuItem tagged(std::string title, long long tag) { return {std::move(title), tag, {}, {}, false}; }
};

// A pop-up button: shows the selected entry's title (the first entry's when none is selected) and opens a
// menu of the entries; choosing one selects it and reports it, also when it was selected already.
class CVTPrefPopUpButton : public Gtk::MenuButton {
public:
    CVTPrefPopUpButton();
    void set_items(std::vector<CVTPrefMenuItem> items);
    const std::vector<CVTPrefMenuItem>& items() const { return items_; }
    void select(std::optional<size_t> index);
    std::optional<size_t> selected() const { return selected_; }
    sigc::signal<void(const CVTPrefMenuItem&)>& signal_chosen() { return chosen_; }

private:
    void show_title();
    std::vector<CVTPrefMenuItem> items_;
    std::optional<size_t> selected_;
    Glib::RefPtr<Gio::SimpleActionGroup> group_;
    sigc::signal<void(const CVTPrefMenuItem&)> chosen_;
};

// The base of the rows: a right-aligned label `label_width` wide, then one control bound to `pref_key`.
class CVTPrefLabelControlViewController : public CVTViewController {
public:
    double label_width = 190.0;
    std::string label_text;
    std::string pref_key;
    Gtk::Label& text_field();

protected:
    void setup_view() override;
    Gtk::Label* text_field_ = nullptr;
};

// A row with a pop-up whose entries' tags are the integers it stores under `pref_key`.
class CVTPrefLabelPopUpViewController : public CVTPrefLabelControlViewController {
public:
    std::vector<CVTPrefMenuItem> pref_menu;
    CVTPrefPopUpButton& pop_up_button();
    // Called with the chosen entry; set by the pane that made the menu.
    std::function<void(const CVTPrefMenuItem&)> on_choice;

protected:
    void setup_view() override;
    CVTPrefPopUpButton* pop_up_ = nullptr;
};

// A row with a check box storing 1 (on) or 0 (off) under `pref_key` as soon as it is clicked.
class CVTPrefLabelCheckBoxViewController : public CVTPrefLabelControlViewController {
public:
    std::string button_text;
    Gtk::CheckButton& button();
    virtual void store_state(bool on);

protected:
    void setup_view() override;
    Gtk::CheckButton* button_ = nullptr;
};

// The default sender chooser: "Selected Account", "Last Used", "Ask", then every account and alias mail
// (never the unified account), storing the text or the mail under "pref_default_sender".
class CVTPrefChooseSenderViewController : public CVTPrefLabelPopUpViewController {
public:
    CVTPrefChooseSenderViewController();
    void post_load_interface() override;
    virtual std::vector<CVTPrefMenuItem> head_items() const;
    std::vector<CVTPrefMenuItem> build_menu() const;
    void select_saved_value();
    void store_choice(const CVTPrefMenuItem& item);

protected:
    std::string key_;
};

// The reply sender chooser: "Selected Account", then the mails, under "pref_global_reply".
class CVTPrefChooseGlobalReplyViewController : public CVTPrefChooseSenderViewController {
public:
    CVTPrefChooseGlobalReplyViewController();
    std::vector<CVTPrefMenuItem> head_items() const override;
};

class CVTPrefChooseAccountViewControllerEventProtocol {
public:
    virtual ~CVTPrefChooseAccountViewControllerEventProtocol() = default;
    virtual void choose_account_changed(const std::shared_ptr<CVTAccount>& account) = 0;
};

// Picks one account for a pane and remembers its mail in the user defaults under its key.
class CVTPrefChooseAccountViewController : public CVTViewController {
public:
    std::weak_ptr<CVTPrefChooseAccountViewControllerEventProtocol> pref_choose_account_delegatex;
    std::string pref_choose_account_key = "pref_choose_account_key";
    std::optional<std::string> label_text;

    CVTPrefPopUpButton& pop_up_button();
    std::shared_ptr<CVTAccount> selected_account() const;
    void post_load_interface() override;
    // Remembers the chosen account and tells the delegate.
    virtual void store_choice(const CVTPrefMenuItem& item);
    // The accounts offered: the enabled real accounts in account order.
    virtual std::vector<std::shared_ptr<CVTAccount>> monitor_query() const;

protected:
    void setup_view() override;
    void select_saved_account();
    CVTPrefPopUpButton* pop_up_ = nullptr;
};

// Every account and alias of any state, never the unified account, in account order.
std::vector<std::shared_ptr<CVTAccount>> sender_accounts();

// A small button showing a theme icon, as the panes' add, remove and refresh buttons are.
Gtk::Button* make_pref_icon_button(const char* icon, const char* tip);

// Places a pane's account chooser across its top: 20 points inside the view's top and sides, 30 high.
void add_pref_chooser_row(CVTView& view, Gtk::Widget& chooser);

// A framed, vertically scrolling list of single-selection rows, 20 points inside the view's sides and the
// given distances from its top and bottom.
Gtk::ListBox* add_pref_list(CVTView& view, const char* name, double top, double bottom);

// Strokes the circle of a 16 or 32 point picture with the border the panes' pictures share (black at 20 %).
void stroke_pref_circle(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

// Whether a stored value is the integer the controls store.
std::optional<long long> preference_integer(const std::string& key);

}  // namespace vantor
