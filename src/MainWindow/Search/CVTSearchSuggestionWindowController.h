#pragma once
#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/ObjectStore/Monitors.h"
#include "ViewKit/Controls/CVTSuggestionList.h"

namespace vantor {

class CVTContact;
class CVTSearchFieldViewController;

// The contacts matching the last plain word of a search, in a list that hangs under the search field. Keyboard
// focus stays in the field, which forwards its arrows, Return and Tab here; a click outside the field and the
// list, or the window losing focus, closes it. Main thread only.
class CVTSearchSuggestionWindowController {
public:
    static constexpr int suggestion_limit = 10;

    CVTSearchSuggestionWindowController();
    ~CVTSearchSuggestionWindowController();
    CVTSearchSuggestionWindowController(const CVTSearchSuggestionWindowController&) = delete;
    CVTSearchSuggestionWindowController& operator=(const CVTSearchSuggestionWindowController&) = delete;

    void show_suggestions(const std::string& word, const std::shared_ptr<CVTSearchFieldViewController>& parent,
                          int offset, int width);
    void pick_suggestion(const std::shared_ptr<CVTContact>& contact);
    void pick_selected_suggestion();
    // Moves the selection one row up (-1) or down (+1) when that row exists.
    void move_selection(int step);
    void install_monitors();
    void remove_monitors();
    // Takes the list off the screen; the field forgets this controller afterwards.
    void close();

    bool is_shown() const { return attached_ && list_.is_shown(); }
    int preferred_height() const;
    // The rows as they read ("Full Name <mail>") and the selected row (-1: none), for the field's tests.
    std::vector<std::string> row_texts() const { return list_.row_texts(); }
    int selected_row() const { return list_.selected_row(); }

private:
    void reload_and_resize();
    std::shared_ptr<CVTContact> contact_at(int row);

    std::weak_ptr<CVTSearchFieldViewController> parent_controller;
    CVTSuggestionList list_;
    std::shared_ptr<os::ListMonitor<CVTContact>> monitor_;
    int monitor_token_ = 0;
    bool attached_ = false;  // hung under the field; shown while it has rows
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantor
