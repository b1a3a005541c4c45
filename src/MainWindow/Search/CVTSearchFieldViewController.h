#pragma once
#include <algorithm>
#include <gtkmm.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Accounts/Manager/CVTAccountManagerProtocol.h"
#include "CVTMacSearchHelper.h"
#include "Core/Utilities/CVTMulticastDelegate.h"
#include "MainWindow/Interface/CVTInterfaceProtocols.h"

namespace vantor {

class CVTSearchSuggestionWindowController;

// Told when the main window enters and leaves search mode and when its search changes (none: no search).
class CVTSearchFieldViewControllerProtocol {
public:
    virtual ~CVTSearchFieldViewControllerProtocol() = default;
    virtual void search_did_start() = 0;
    virtual void search_did_end() = 0;
    virtual void search_info_did_change(std::shared_ptr<const CVTSearchInfo> info) = 0;
};

// The search box of the main window: decides when the window is in search mode, turns typing into numbered
// searches after a pause, and shows the contacts matching the last plain word. The field takes focus only
// from a click or a command, never from Tab. Make it with create(); main thread only.
class CVTSearchFieldViewController : public CVTSearchHelperEventProtocol,
                                     public CVTAccountManagerEventProtocol,
                                     public CVTSearchInterfaceControllerProtocol,
                                     public std::enable_shared_from_this<CVTSearchFieldViewController> {
public:
    // Searches go to the action manager unless a searcher is given (tests).
    static std::shared_ptr<CVTSearchFieldViewController> create(
        std::optional<CVTMacSearchHelper::Searcher> searcher = std::nullopt);
    ~CVTSearchFieldViewController() override;

    Gtk::Widget& view() { return root_; }

    bool searching = false;
    std::optional<std::string> last_search;
    bool spinning = false;
    Gtk::Entry search_field;
    Gtk::Spinner search_spinner;
    std::unique_ptr<CVTSearchSuggestionWindowController> search_suggestion_window_controller;
    CVTMulticastDelegate<CVTSearchFieldViewControllerProtocol> search_field_multi_delegatex;
    // The pause after the last keystroke, and the wait before a folder's "in:" is filled in.
    std::chrono::milliseconds typing_pause{750};
    std::chrono::milliseconds prefill_delay{200};
    // Where the keys go once search mode is left from the field: the message list (set by the window).
    std::function<Gtk::Widget*()> focus_after_search;

    CVTMacSearchHelper& search_helper();
    virtual void search_text_changed();
    virtual void field_did_become_first_responder();
    virtual void end_search();
    virtual void begin_search();
    virtual void start_spinner();
    virtual void stop_spinner();

    // Commands of the interface dispatcher: focus the field; search for a text ("from: <mail>").
    void activate_search() override;
    void search_for_text(const std::string& text) override;

    void close_suggestion_window();
    // Whether the keyboard focus is in the field.
    bool is_editing() const;
    void present_search_suggestion_window(const std::string& word);

    void search_info_changed(std::shared_ptr<const CVTSearchInfo> info) override;
    // The spinner runs while the field's latest search does.
    void search_did_finish(std::int64_t search_index) override;
    void account_manager_did_change(const std::shared_ptr<CVTAccount>& account, const std::shared_ptr<CVTFolder>& folder,
                                    const std::vector<std::shared_ptr<CVTThread>>& threads, account_manager_event event,
                                    bool animated) override;

private:
    explicit CVTSearchFieldViewController(std::optional<CVTMacSearchHelper::Searcher> searcher);
    void view_did_load();
    void set_field_text(const std::string& text);
    void prefill_folder_search(const std::string& name);
    bool handle_field_key(guint keyval);
    void accept_focus_once();
    // Off the main thread: sends the step there and answers true.
    bool resent_to_main(void (CVTSearchFieldViewController::*step)());

    // The row of the field and its spinner: 340 wide when the header bar has room, down to the field's minimum
    // when it has not.
    class FieldRow : public Gtk::Box {
    public:
        FieldRow() : Gtk::Box(Gtk::Orientation::HORIZONTAL) {}

    protected:
        void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                           int& natural_baseline) const override {
            Gtk::Box::measure_vfunc(orientation, for_size, minimum, natural, minimum_baseline, natural_baseline);
            if (orientation == Gtk::Orientation::HORIZONTAL) natural = std::max({natural, minimum, 340});
        }
    };
    FieldRow root_;
    std::optional<CVTMacSearchHelper::Searcher> searcher_;
    std::unique_ptr<CVTMacSearchHelper> search_helper_;
    sigc::connection changed_search_;  // the pending search after the typing pause
    bool setting_text_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantor
