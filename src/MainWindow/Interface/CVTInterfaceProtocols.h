#pragma once
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Gtk {
class Widget;
}

namespace vantor {

class CVTMessage;
class CVTThread;
class LUMTableView;

// What the interface commands need of the message list.
class CVTMessageViewControllerProtocol {
public:
    virtual ~CVTMessageViewControllerProtocol() = default;
    virtual LUMTableView* message_table_view() = 0;
    virtual void select_next_message() = 0;
    // The list's widget, over which folder menus pop up.
    virtual Gtk::Widget* message_list_widget() = 0;
    // The list shows an empty folder (the reader then shows the empty-folder page).
    virtual bool shows_empty_folder() { return false; }
    // Where the last selected row is drawn, in the list widget's coordinates: x, y, width, height. None when
    // no row is on screen.
    virtual std::optional<std::array<int, 4>> selected_row_area() { return std::nullopt; }
};

// The reader's current page, as the diagnostic commands reach it.
class CVTDetailWebViewProtocol {
public:
    virtual ~CVTDetailWebViewProtocol() = default;
    virtual void wk_show_render() = 0;
    virtual void wk_show_message_content(const std::string& zguid) = 0;
};

// What the interface commands need of the reader.
class CVTBodyViewControllerProtocol {
public:
    virtual ~CVTBodyViewControllerProtocol() = default;
    virtual void expand_thread(bool hide_expander) = 0;
    virtual void toggle_quote() = 0;
    virtual void toggle_single_thread_message() = 0;
    virtual void select_thread_message(int offset) = 0;
    virtual void show_render_folder() = 0;
    // The completion hears whether the page scrolled to its end, on the main thread.
    virtual void spacebar(std::function<void(bool)> completion) = 0;
    virtual void save_all_attachments(const std::shared_ptr<CVTThread>& thread,
                                      const std::optional<std::filesystem::path>& destination) = 0;
    virtual std::shared_ptr<CVTThread> last_thread() = 0;
    virtual std::shared_ptr<CVTMessage> selected_messagex() = 0;
    virtual CVTDetailWebViewProtocol* my_web_view_current() = 0;
};

// What the interface commands need of the search field.
class CVTSearchInterfaceControllerProtocol {
public:
    virtual ~CVTSearchInterfaceControllerProtocol() = default;
    virtual void activate_search() = 0;
    virtual void search_for_text(const std::string& text) = 0;
};

}  // namespace vantor
