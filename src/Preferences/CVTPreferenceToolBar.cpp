/*
 * Fills the preferences window with a row of toggle buttons and the pane that belongs to the
 * active one. A static table ties each identifier to its label and to a function that makes its
 * pane. Clicks and direct calls both end in switch_panel, which replaces the pane and then sets
 * the buttons to match, with syncing_ keeping those changes from starting another switch.
 */
#include "CVTPreferenceToolBar.h"

#include <functional>

#include "CVTPrefAccountViewController.h"
#include "CVTPrefGeneralViewController.h"
#include "CVTPrefOrganizeViewController.h"
#include "CVTPrefSignatureViewController.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

struct PaneKind {
    // The label is stored untranslated: N_ only marks the text, and the constructor translates it
    // with _() when it makes the button.
    const char* identifier;
    const char* label;
    std::function<std::shared_ptr<CVTViewController>()> make;
};

const std::vector<PaneKind>& pane_kinds() {
    // In the order the identifiers are compared; "alias" is switchable but never offered.
    static const std::vector<PaneKind> kinds = {
        {CVTPreferenceToolBar::general, N_("General"), [] { return std::make_shared<CVTPrefGeneralViewController>(); }},
        {CVTPreferenceToolBar::accounts, N_("Accounts"),
         [] { return std::make_shared<CVTPrefAccountViewController>(); }},
        {CVTPreferenceToolBar::signature, N_("Signature"),
         [] { return std::make_shared<CVTPrefSignatureViewController>(); }},
        {CVTPreferenceToolBar::organize, N_("Organize"),
         [] { return std::make_shared<CVTPrefOrganizeViewController>(); }},
        {CVTPreferenceToolBar::alias, N_("Aliases"), [] { return std::make_shared<CVTPrefAliasViewController>(); }},
        {CVTPreferenceToolBar::advanced, N_("Advanced"), [] { return std::make_shared<CVTPrefAdvancedViewController>(); }},
    };
    return kinds;
}

// The result points into the static table, which never changes once built, so callers may keep it.
// Null means the identifier is unknown.
const PaneKind* pane_kind(const std::string& identifier) {
    for (const auto& kind : pane_kinds())
        if (identifier == kind.identifier) return &kind;
    return nullptr;
}

}  // namespace

CVTPreferenceToolBar::CVTPreferenceToolBar(Gtk::Window& window)
    : window_(&window), identifiers_{general, accounts, signature, organize, advanced} {
    window.set_title(_("Preferences"));
    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    row->add_css_class("linked");
    row->set_name("preference_toolbar");
    Gtk::ToggleButton* first = nullptr;
    for (const auto& identifier : identifiers_) {
        // The lookup is not tested for null, so each identifier in identifiers_ needs an entry in
        // pane_kinds().
        auto* button = Gtk::make_managed<Gtk::ToggleButton>(_(pane_kind(identifier)->label));
        button->set_name(identifier);
        if (first) button->set_group(*first);
        else first = button;
        // A click toggles two buttons, the one going on and the one going off; get_active() lets
        // only the first build a pane.
        button->signal_toggled().connect([this, button, identifier] {
            if (!syncing_ && button->get_active()) switch_panel(identifier);
        });
        row->append(*button);
        buttons_.push_back(button);
    }
    header->set_title_widget(*row);
    window.set_titlebar(*header);
    // Comes last because switch_panel indexes buttons_ by the positions of identifiers_. Being
    // called from the constructor, it runs this class's version even if a subclass overrides it.
    switch_panel(general);
}

CVTPreferenceToolBar::~CVTPreferenceToolBar() {
    // The pane's view goes with the pane: take it out of the window first.
    if (window_ && pane_) window_->unset_child();
}

Gtk::ToggleButton* CVTPreferenceToolBar::button(const std::string& identifier) const {
    for (size_t i = 0; i < identifiers_.size(); ++i)
        if (identifiers_[i] == identifier) return buttons_[i];
    return nullptr;
}

void CVTPreferenceToolBar::switch_panel(const std::string& identifier) {
    const auto* kind = pane_kind(identifier);
    if (!kind || !window_) return;
    auto pane = kind->make();
    // The old view leaves the window before the assignment to pane_ can destroy the old pane.
    window_->unset_child();
    pane_ = pane;
    shown_ = identifier;
    window_->set_child(pane_->view());
    // The buttons follow a switch made without them.
    syncing_ = true;
    // For "alias" no position matches, so every button is set inactive.
    for (size_t i = 0; i < identifiers_.size(); ++i) buttons_[i]->set_active(identifiers_[i] == identifier);
    syncing_ = false;
    log_verbose("preference pane " + identifier);
}

// The shared_ptr<void> hides the type from the caller, yet still runs the toolbar's destructor
// when it is released.
std::shared_ptr<void> make_preference_content(Gtk::Window& window) {
    return std::make_shared<CVTPreferenceToolBar>(window);
}

}  // namespace vantor
