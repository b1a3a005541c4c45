#pragma once
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantor {

// A list of suggestions hung under a field in a popover that never takes the keyboard focus: the field keeps
// typing and forwards its arrows here. A press elsewhere in the window, or the window losing focus, reports a
// close once the monitors are installed; the press itself still acts. Main thread only.
class CVTSuggestionList {
public:
    static constexpr int row_height = 20;
    static constexpr int content_inset = 10;
    static constexpr int max_height = 250;

    // activated: a row was clicked (its index), called in a later turn so the handler may close the list.
    CVTSuggestionList(const std::string& css_class, std::function<void(int)> activated);
    ~CVTSuggestionList();
    CVTSuggestionList(const CVTSuggestionList&) = delete;
    CVTSuggestionList& operator=(const CVTSuggestionList&) = delete;

    // Hangs the list under `area` of the parent, `width` wide.
    void attach(Gtk::Widget& parent, const Gdk::Rectangle& area, int width);
    bool is_attached() const { return popover_.get_parent() != nullptr; }
    // Off the screen and off its parent; the monitors go too.
    void detach();
    // Off the screen but still hung where it was, so showing it again reuses its surface; the monitors go.
    void hide();

    // Shows these rows with the first selected, or nothing while there are none.
    void set_rows(const std::vector<std::string>& texts);
    // Moves the selection one row up (-1) or down (+1) when that row exists, and scrolls it into view.
    void move_selection(int step);
    int selected_row() const;
    std::vector<std::string> row_texts() const;
    bool is_shown() const { return popover_.get_visible(); }
    // min(250, 20 n + 20) for n rows, 0 without rows.
    int content_height() const;

    // close: called in a later turn after a press outside the list where keeps_open(picked widget) is false,
    // or when the window stops being active.
    void install_monitors(Gtk::Window& window, std::function<bool(Gtk::Widget*)> keeps_open, std::function<void()> close);
    void remove_monitors();

    Gtk::Popover& popover() { return popover_; }
    Gtk::ListBox& list() { return list_; }

private:
    Gtk::Popover popover_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox list_;
    // The rows' labels in order; rows past rows_ are kept hidden for the next texts.
    std::vector<Gtk::Label*> labels_;
    int rows_ = 0;
    Glib::RefPtr<Gtk::GestureClick> mouse_monitor_;
    Gtk::Widget* mouse_monitor_owner_ = nullptr;
    sigc::connection focus_monitor_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantor
