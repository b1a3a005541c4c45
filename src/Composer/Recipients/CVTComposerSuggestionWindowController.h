#pragma once
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Drafts/CVTComposerModel.h"
#include "ViewKit/Controls/CVTSuggestionList.h"

namespace vantor::os {
class ObjectStore;
}

namespace vantor {

class CVTComposerTokenViewController;

// One row of the suggestion list: the contact as shown, and its address when it has a mail.
struct CVTComposerSuggestion {
    std::string display_name;
    std::optional<CVTComposerAddress> address;
};

// Answers the contacts matching typed text, best ranked first, later on the main thread.
using CVTComposerSuggestionSource =
    std::function<void(const std::string& text, std::function<void(std::vector<CVTComposerSuggestion>)> answer)>;

// The contacts of the store whose mail or full name contains the text, whatever its case and accents, best
// ranked first, at most `limit` of them; read on the main thread in a later turn of the main queue.
CVTComposerSuggestionSource store_suggestion_source(std::shared_ptr<os::ObjectStore> store, std::int64_t limit);

// The suggestion list of a composer window: a popover hung under the row that asked first, which never takes
// the keyboard focus (the row forwards its arrows, Return and Tab). An answer for text other than the last
// asked is dropped. A press outside the list and the editing field, or the window losing focus, closes it and
// still acts as usual. Main thread only.
class CVTComposerSuggestionWindowController {
public:
    // closed: called (in a later turn) when a press elsewhere or the window losing focus closes the list.
    CVTComposerSuggestionWindowController(CVTComposerSuggestionSource source, std::function<void()> closed);
    ~CVTComposerSuggestionWindowController();
    CVTComposerSuggestionWindowController(const CVTComposerSuggestionWindowController&) = delete;
    CVTComposerSuggestionWindowController& operator=(const CVTComposerSuggestionWindowController&) = delete;

    void set_source(CVTComposerSuggestionSource source) { source_ = std::move(source); }
    void show_suggestions(const std::string& text, CVTComposerTokenViewController& row);
    // Moves the selection one row up (-1) or down (+1) when that row exists.
    void move_selection(int step);
    std::optional<CVTComposerSuggestion> selected_suggestion() const;
    void pick_selected();
    void install_monitors();
    // Takes the list off the screen; it stays hung under its row, ready to show again there at once.
    void close();

    // The list as the user sees it: shown rows, their texts and the selected row (-1: none).
    bool is_shown() const { return list_.is_shown(); }
    std::vector<std::string> row_texts() const { return list_.row_texts(); }
    int selected_row() const { return list_.selected_row(); }
    int content_height() const { return list_.content_height(); }
    Gtk::ListBox& list() { return list_.list(); }

private:
    void fit_window(std::vector<CVTComposerSuggestion> suggestions);

    CVTComposerSuggestionSource source_;
    std::function<void()> closed_;
    CVTComposerTokenViewController* parent_controller = nullptr;
    std::string asked_;      // the text asked last
    std::string shown_for_;  // the text whose answer the list shows
    std::vector<CVTComposerSuggestion> suggestions_;
    bool open_ = false;      // shown or waiting for an answer, its monitors installed
    CVTSuggestionList list_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantor
