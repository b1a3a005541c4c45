/*
 * Runs the search field: it decides when the field may take focus, when typing becomes a search
 * and when the search ends. Typed text waits for a pause, then goes through search_text_changed to
 * the search helper, whose callbacks update the suggestion window, the spinner and the listeners.
 * begin_search and end_search are the two ends of a session and share the searching flag, so
 * repeated calls do nothing. Commands, the clear icon, Escape and account changes lead to the same
 * two methods. Widgets are used on the main thread; steps called elsewhere resend themselves
 * there.
 */
#include "CVTSearchFieldViewController.h"

#include "ViewKit/Access/AccessibleWidget.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "CVTSearchSuggestionWindowController.h"
#include "Core/Utilities/AsciiText.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTFolder.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

// The field's narrowest, on a small screen; it takes the rest of its row's width.
constexpr int min_field_chars = 12;

}  // namespace

std::shared_ptr<CVTSearchFieldViewController> CVTSearchFieldViewController::create(
    std::optional<CVTMacSearchHelper::Searcher> searcher) {
    std::shared_ptr<CVTSearchFieldViewController> controller(new CVTSearchFieldViewController(std::move(searcher)));
    // Loading is separate from construction because view_did_load calls shared_from_this, which
    // works only once a shared_ptr owns the object.
    controller->view_did_load();
    return controller;
}

CVTSearchFieldViewController::CVTSearchFieldViewController(std::optional<CVTMacSearchHelper::Searcher> searcher)
    : searcher_(std::move(searcher)) {}

CVTSearchFieldViewController::~CVTSearchFieldViewController() {
    *alive_ = false;
    // A pause still being waited out must not start a search on an object being destroyed.
    changed_search_.disconnect();
    search_suggestion_window_controller.reset();
}

void CVTSearchFieldViewController::view_did_load() {
    search_field.set_name("search_field");
    accessible::set_field_label(search_field, _("Search"));
    search_field.set_width_chars(min_field_chars);
    search_field.set_hexpand(true);
    search_field.set_icon_from_icon_name("system-search-symbolic", Gtk::Entry::IconPosition::PRIMARY);
    search_field.set_icon_from_icon_name("edit-clear-symbolic", Gtk::Entry::IconPosition::SECONDARY);
    search_field.set_icon_tooltip_text(_("Cancel Search"), Gtk::Entry::IconPosition::SECONDARY);
    // Tab and window activation never reach the field: it opens for a click or a command only.
    search_field.set_can_focus(false);
    std::weak_ptr<bool> alive = alive_;

    search_field.signal_changed().connect([this, alive] {
        // Text set by the program also fires this signal; setting_text_ keeps it from counting as
        // typing.
        if (!alive.lock() || setting_text_) return;
        // Typing: one search after the pause that follows the last keystroke.
        changed_search_.disconnect();
        // Each keystroke replaces the pending timer, so typing three letters quickly leads to one
        // search. Returning false makes the timer fire once.
        changed_search_ = Glib::signal_timeout().connect(
            [this, alive] {
                if (alive.lock()) search_text_changed();
                return false;
            },
            static_cast<unsigned>(typing_pause.count()));
    });
    // The press alone cancels: GTK drops the release when a window or a grab comes up while the button is down,
    // and the user's click would then be lost.
    search_field.signal_icon_press().connect([this, alive](Gtk::Entry::IconPosition position) {
        if (alive.lock() && position == Gtk::Entry::IconPosition::SECONDARY) end_search();
    });

    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    // In the capture phase this runs before the entry handles the press, so the same click that
    // permits focus can also give it.
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    click->signal_pressed().connect([this, alive](int, double, double) {
        if (alive.lock()) accept_focus_once();
    });
    search_field.add_controller(click);

    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_enter().connect([this, alive] {
        if (alive.lock()) field_did_become_first_responder();
    });
    focus->signal_leave().connect([this, alive] {
        // Losing the focus closes the field again, so the next entry needs another click or
        // command.
        if (alive.lock()) search_field.set_can_focus(false);
    });
    search_field.add_controller(focus);

    auto keys = Gtk::EventControllerKey::create();
    // Capturing sees the keys before the entry's inner text widget does; otherwise that widget
    // could use up the arrows, Return or Tab first.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this, alive](guint keyval, guint, Gdk::ModifierType) { return alive.lock() && handle_field_key(keyval); }, false);
    search_field.add_controller(keys);

    // The spinner sits in the gap right of the field and shows only while it spins.
    search_spinner.set_opacity(0);
    search_spinner.set_size_request(16, 16);
    search_spinner.set_margin_start(9);
    search_spinner.set_margin_end(5);
    search_spinner.set_valign(Gtk::Align::CENTER);
    root_.set_margin_top(1);
    root_.set_margin_bottom(1);
    root_.append(search_field);
    root_.append(search_spinner);

    CVTAccountManager::shared()->add_listener(shared_from_this());
}

CVTMacSearchHelper& CVTSearchFieldViewController::search_helper() {
    // The helper is made on first use, with the given searcher or the default one, and this
    // controller is registered as its listener before anyone can start a search.
    if (!search_helper_) {
        search_helper_ = searcher_ ? std::make_unique<CVTMacSearchHelper>(*searcher_) : std::make_unique<CVTMacSearchHelper>();
        search_helper_->search_multi_delegate.add(shared_from_this());
    }
    return *search_helper_;
}

void CVTSearchFieldViewController::accept_focus_once() {
    search_field.set_can_focus(true);
}

void CVTSearchFieldViewController::set_field_text(const std::string& text) {
    // The changed signal is emitted during set_text, so the flag has to be up exactly around that
    // call.
    setting_text_ = true;
    search_field.set_text(text);
    setting_text_ = false;
}

void CVTSearchFieldViewController::field_did_become_first_responder() {
    // Focus coming back during a search must not prefill the field over the user's text.
    if (searching) return;
    auto folder = CVTAccountManager::shared()->my_selected_folder;
    if (folder && folder->folderType() != static_cast<std::int16_t>(folder_type::inbox) && folder->name() &&
        !folder->name()->empty()) {
        // The search request names no label: "in:" keeps the search to the folder the user looks at.
        Glib::signal_timeout().connect_once(
            [this, alive = std::weak_ptr<bool>(alive_), name = *folder->name()] {
                if (alive.lock()) prefill_folder_search(name);
            },
            static_cast<unsigned>(prefill_delay.count()));
        return;
    }
    // The inbox, a nameless folder or no folder at all needs no prefix, so the search opens at
    // once with an empty field.
    begin_search();
}

bool CVTSearchFieldViewController::is_editing() const {
    // The entry's text child holds the focus while the user edits.
    auto* root = const_cast<Gtk::Entry&>(search_field).get_root();
    // Climbs from the window's focused widget to its parents and succeeds if it meets the field.
    // Outside a window, or with nothing focused, the answer is no.
    for (auto* w = root ? root->get_focus() : nullptr; w; w = w->get_parent()) {
        if (w == &search_field) return true;
    }
    return false;
}

void CVTSearchFieldViewController::prefill_folder_search(const std::string& name) {
    // For a folder named Work the field reads "in: Work ", the last blank being there so that
    // typing can go straight on. Text set this way starts no typing timer, so the search is asked
    // for directly below.
    set_field_text("in: " + name + " ");
    if (is_editing()) search_field.set_position(-1);
    search_text_changed();
}

void CVTSearchFieldViewController::search_text_changed() {
    // Callers other than the timer get here too; a timer still pending would otherwise fire later
    // for the same text.
    changed_search_.disconnect();
    std::string text = search_field.get_text();
    // Compares the field's exact text with the last one handled, so an unchanged field does not
    // start the same search twice.
    if (last_search && *last_search == text) return;
    last_search = text;
    // The order matters. begin_search opens the helper, which ignores texts until then. The
    // spinner starts before the update because an empty text is reported finished within that
    // call, and a spinner started afterwards would miss its stop.
    begin_search();
    start_spinner();
    search_helper().update_search_info(text, false);
}

bool CVTSearchFieldViewController::resent_to_main(void (CVTSearchFieldViewController::*step)()) {
    // False means the caller is on the main thread and should carry on; true means the step has
    // been queued and the caller must return. The queued call holds a weak pointer, so it is
    // dropped if the controller is gone by then.
    if (main_queue::is_main_thread()) return false;
    main_queue::async([self = weak_from_this(), step] {
        if (auto strong = self.lock()) ((*strong).*step)();
    });
    return true;
}

void CVTSearchFieldViewController::begin_search() {
    if (resent_to_main(&CVTSearchFieldViewController::begin_search)) return;
    if (searching) return;
    // Set before the listeners are told, so that a listener calling back into begin_search finds
    // the session already open.
    searching = true;
    search_field_multi_delegatex.invoke([](CVTSearchFieldViewControllerProtocol& l) { l.search_did_start(); });
    search_helper().open_search();
    auto manager = CVTAccountManager::shared();
    if (!manager->my_selected_threads.empty()) {
        manager->my_selected_threads.clear();
        // Sent as a threads event, which account_manager_did_change ignores; another event here
        // would end the search that is just starting.
        manager->notify_selection(account_manager_event::threads, false);
    }
}

void CVTSearchFieldViewController::end_search() {
    if (resent_to_main(&CVTSearchFieldViewController::end_search)) return;
    if (!searching) return;
    // Read before anything is torn down, since the listeners called below may move the focus.
    bool editing = is_editing();
    // Forgetting the last text lets the next session search for the same words again.
    last_search.reset();
    searching = false;
    // Without this, a pause still running would start a new session right after this one closed.
    changed_search_.disconnect();
    search_helper().close_search();
    set_field_text("");
    stop_spinner();
    close_suggestion_window();
    search_field_multi_delegatex.invoke([](CVTSearchFieldViewControllerProtocol& l) { l.search_did_end(); });
    // Left from the field, the keys go back to the list: "j" moves again instead of searching.
    if (!editing) return;
    // The list is asked first. If there is none or it refuses the focus, the window's focus is
    // cleared so that keys stop reaching the field.
    auto* list = focus_after_search ? focus_after_search() : nullptr;
    if (list && list->grab_focus()) return;
    if (auto* root = search_field.get_root()) root->unset_focus();
}

void CVTSearchFieldViewController::search_did_finish(std::int64_t search_index) {
    auto& helper = search_helper();
    // Only the newest search stops the spinner: when search 2 ends while 3 is current, it keeps
    // turning. After the session has closed there is no current info, and end_search has already
    // stopped it.
    if (helper.current_search_info && helper.current_search_info->search_index == search_index) stop_spinner();
}

void CVTSearchFieldViewController::start_spinner() {
    if (resent_to_main(&CVTSearchFieldViewController::start_spinner)) return;
    if (spinning) return;
    spinning = true;
    // Opacity is used instead of visibility, so the spinner keeps its place and the field's width
    // does not jump.
    search_spinner.set_opacity(1);
    search_spinner.start();
}

void CVTSearchFieldViewController::stop_spinner() {
    if (resent_to_main(&CVTSearchFieldViewController::stop_spinner)) return;
    if (!spinning) return;
    spinning = false;
    search_spinner.stop();
    search_spinner.set_opacity(0);
}

void CVTSearchFieldViewController::activate_search() {
    close_suggestion_window();
    // Must come before grab_focus, as a widget that cannot be focused refuses it.
    accept_focus_once();
    search_field.grab_focus();
    // Needed besides the focus: the focus handler may only schedule a prefill, and a field that
    // already has the focus does not enter it again. If the handler has begun the search, this
    // does nothing.
    begin_search();
}

void CVTSearchFieldViewController::search_for_text(const std::string& text) {
    activate_search();
    set_field_text(text);
    search_field.set_position(-1);
    // The text was set silently, so the search is started here, without the typing pause.
    search_text_changed();
}

void CVTSearchFieldViewController::close_suggestion_window() {
    if (search_suggestion_window_controller) search_suggestion_window_controller->close();
    search_suggestion_window_controller.reset();
}

void CVTSearchFieldViewController::present_search_suggestion_window(const std::string& word) {
    // One window controller serves successive words and is made again only after
    // close_suggestion_window has dropped it.
    if (!search_suggestion_window_controller) {
        search_suggestion_window_controller = std::make_unique<CVTSearchSuggestionWindowController>();
    }
    log_verbose("present_search_suggestion_window [" + word + "]");
    search_suggestion_window_controller->show_suggestions(word, shared_from_this(), 0, search_field.get_width());
}

void CVTSearchFieldViewController::search_info_changed(std::shared_ptr<const CVTSearchInfo> info) {
    // Listeners are told of a null info as well, which is how they learn that the search was
    // closed; suggestions need a real one.
    search_field_multi_delegatex.invoke([&](CVTSearchFieldViewControllerProtocol& l) { l.search_info_did_change(info); });
    if (!info) return;
    if (auto word = info->last_text_word()) {
        auto trimmed = trim_blanks(*word);
        if (!trimmed.empty()) present_search_suggestion_window(trimmed);
    }
}

void CVTSearchFieldViewController::account_manager_did_change(const std::shared_ptr<CVTAccount>&,
                                                              const std::shared_ptr<CVTFolder>&,
                                                              const std::vector<std::shared_ptr<CVTThread>>&,
                                                              account_manager_event event, bool) {
    // Another account or folder ends the search; picking a thread among the results does not.
    if (event != account_manager_event::threads) end_search();
}

// Returning true stops the key before the entry gets it. The arrows, Return and Tab are swallowed
// even when no suggestion window exists, while keys not listed here go on to the entry as ordinary
// typing.
bool CVTSearchFieldViewController::handle_field_key(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Up:
            if (search_suggestion_window_controller) search_suggestion_window_controller->move_selection(-1);
            return true;
        case GDK_KEY_Down:
            if (search_suggestion_window_controller) search_suggestion_window_controller->move_selection(1);
            return true;
        case GDK_KEY_Escape:
            end_search();
            return true;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab:
            // Return never searches by itself and Tab never leaves the field.
            if (search_suggestion_window_controller) search_suggestion_window_controller->pick_selected_suggestion();
            return true;
        default:
            return false;
    }
}

}  // namespace vantor
