#pragma once
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Actions/Vocabulary/CVTActionType.h"
#include "MainWindow/Interface/ActionCommand.h"

namespace vantor {

class CVTSearchFieldViewController;
class CVTThread;

// The main window's header bar: new mail, reply, archive and trash after a fixed spacer, the search box at
// the right end, and outside production the feedback, chat and translation buttons, each shown only when the
// settings give its page. The title ellipsizes and the search box gives way, so the bar never makes the window
// wider than a small screen. Main thread only.
class CVTMainToolBar {
public:
    using Threads = std::vector<std::shared_ptr<CVTThread>>;
    // Where the buttons' commands go: the action manager unless replaced (tests).
    using RunAction = ActionCommand;

    static constexpr const char* spacer = "spacer";
    static constexpr const char* new_mail = "new_mail";
    static constexpr const char* archive = "archive";
    static constexpr const char* trash = "trash";
    static constexpr const char* reply = "reply";
    static constexpr const char* searchbox = "searchbox";
    static constexpr const char* feedback = "feedback";
    static constexpr const char* slack = "slack";
    static constexpr const char* localize = "localize";
    static constexpr double s_w = 345.0;

    CVTMainToolBar(Gtk::HeaderBar& header, bool production, RunAction run_action = {});
    ~CVTMainToolBar();

    // The pages of the three text buttons; rebuild_items shows the buttons of those given.
    std::optional<std::string> slack_url, feedback_url, localize_url;
    // Whether the window shows the dark appearance: the pictures turn white.
    bool dark_mode = false;

    std::shared_ptr<CVTSearchFieldViewController>& search_field_controller();
    static std::vector<std::string> allowed_item_identifiers();
    std::vector<std::string> default_item_identifiers() const;
    // The identifiers of the items shown, in order ("flexible" for the space before the search box); a page
    // button without its page is not among them.
    const std::vector<std::string>& item_identifiers() const { return shown_; }
    // Removes every item and inserts the default ones again, with pictures for the current appearance.
    void rebuild_items();
    void toolbar_action(const std::string& identifier);
    // The button of an item, or none.
    Gtk::Button* button(const std::string& identifier);

private:
    Gtk::Widget* make_item(const std::string& identifier);

    Gtk::HeaderBar& header_;
    bool production_;
    RunAction run_action_;
    std::shared_ptr<CVTSearchFieldViewController> search_field_controller_;
    std::vector<Gtk::Widget*> items_;
    std::vector<std::string> shown_;
    int appearance_token_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantor
