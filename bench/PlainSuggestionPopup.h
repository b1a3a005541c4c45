#pragma once
// The plain way of suggesting contacts as the user types: a window with one entry, whose every change runs one
// SQLite LIKE query and shows its rows ("Name <mail>") as new labels in a GtkListBox inside a popover under the
// entry. The contact benchmark times a key in it the way it times the composer's To row.
#include <gtkmm.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

namespace bench {

class PlainSuggestionPopup {
public:
    explicit PlainSuggestionPopup(sqlite3* db) {
        sqlite3_prepare_v2(db,
                           "SELECT fullName, mail FROM CVTContact WHERE mail LIKE ?1 OR fullName LIKE ?1 "
                           "ORDER BY rank DESC LIMIT ?2",
                           -1, &query_, nullptr);
        window.set_default_size(640, 400);
        entry.set_valign(Gtk::Align::START);
        box_.append(entry);
        window.set_child(box_);
        popover_.set_autohide(false);
        popover_.set_has_arrow(false);
        popover_.set_position(Gtk::PositionType::BOTTOM);
        popover_.set_can_focus(false);
        scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroller_.set_propagate_natural_height(true);
        scroller_.set_max_content_height(300);
        scroller_.set_size_request(600, -1);
        scroller_.set_child(list_);
        popover_.set_child(scroller_);
        popover_.set_parent(entry);
        entry.signal_changed().connect([this] { show_matches(); });
    }
    ~PlainSuggestionPopup() {
        popover_.unparent();
        sqlite3_finalize(query_);
    }
    PlainSuggestionPopup(const PlainSuggestionPopup&) = delete;
    PlainSuggestionPopup& operator=(const PlainSuggestionPopup&) = delete;

    // How many rows a text shows: as many as the client shows for it.
    void set_limit(std::function<std::int64_t(const std::string&)> limit) { limit_ = std::move(limit); }
    // The pop-up shows the text's rows, laid out: its rows are new widgets, so a first row with a height has been
    // laid out since the text changed.
    bool shows(const std::string& text) const {
        auto* first = const_cast<Gtk::ListBox&>(list_).get_row_at_index(0);
        return shown_for_ == text && popover_.get_mapped() && first && first->get_height() > 0 &&
               list_.get_height() >= 20 * std::min(rows_, 10);
    }
    int rows() const { return rows_; }

    Gtk::Window window;
    Gtk::Entry entry;

private:
    void show_matches() {
        while (auto* child = list_.get_first_child()) list_.remove(*child);
        rows_ = 0;
        std::string text = entry.get_text();
        shown_for_ = text;
        if (text.empty()) return popover_.popdown();
        std::string pattern = "%" + text + "%";
        sqlite3_bind_text(query_, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(query_, 2, limit_ ? limit_(text) : 100);
        while (sqlite3_step(query_) == SQLITE_ROW) {
            auto column = [&](int at) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(query_, at))); };
            auto* label = Gtk::make_managed<Gtk::Label>(column(0) + " <" + column(1) + ">");
            label->set_xalign(0);
            label->set_ellipsize(Pango::EllipsizeMode::END);
            list_.append(*label);
            ++rows_;
        }
        sqlite3_reset(query_);
        if (rows_ == 0) return popover_.popdown();
        popover_.popup();
    }

    sqlite3_stmt* query_ = nullptr;
    std::function<std::int64_t(const std::string&)> limit_;
    int rows_ = 0;
    std::string shown_for_;  // the text whose rows the list holds
    Gtk::Box box_{Gtk::Orientation::VERTICAL};
    Gtk::Popover popover_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox list_;
};

}  // namespace bench
