/*
 * Sets the sidebar, the message list and the reader side by side, and keeps the keyboard focus
 * from being left nowhere. The constructor builds the panes; post_load_interface comes later, with
 * the view already in its window, because the focus watch attaches to that window. Requests to
 * show a message become operations on interface_queue.
 */
#include "CVTMainViewController.h"

#include "CVTMainWindowHooks.h"
#include "CVTShowSelectMessageOperation.h"
#include "List/CVTMessageViewController.h"
#include "Platform/AppKit/MenuBarFocus.h"
#include "Sidebar/CVTFolderViewController.h"

namespace vantor {

CVTMainViewController::CVTMainViewController() {
    root_.set_name("main_view");
    setup_interface();
}

// The panes' widgets go before their controllers.
CVTMainViewController::~CVTMainViewController() {
    // Taking the panes out can change the window's focus, so the watch ends first.
    focus_watch_.disconnect();
    while (auto* child = root_.get_first_child()) root_.remove(*child);
}

void CVTMainViewController::setup_interface() {
    folder_view_controller = std::make_shared<CVTFolderViewController>();
    message_view_controller = std::make_shared<CVTMessageViewController>();
    if (auto& make_reader = CVTMainWindowHooks::shared().make_reader_pane) reader_pane_ = make_reader();
    // Made only when the hook is unset or returns nothing, so there is one reader widget to place:
    // the hook's or the waiting view's.
    if (!reader_pane_) detail_view_controller = std::make_unique<CVTWaitingViewController>();

    auto& sidebar = folder_view_controller->view();
    sidebar.set_name("sidebar_pane");
    sidebar.set_size_request(int(min_left_size), -1);
    sidebar.set_hexpand(false);
    auto& list = message_view_controller->view();
    list.set_name("message_pane");
    list.set_size_request(int(min_center_size), -1);
    list.set_hexpand(false);
    auto& reader = reader_pane_ ? *reader_pane_ : detail_view_controller->view();
    reader.set_size_request(int(min_detail_size), -1);
    // Only the reader expands, so spare width goes to it. The requested minimums add up to 216 +
    // 380 + 400 = 996, plus the two separators.
    reader.set_hexpand(true);
    auto* reader_pane = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    reader_pane->set_name("detail_pane");
    reader_pane->set_hexpand(true);
    reader_pane->append(reader);
    root_.append(sidebar);
    root_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL));
    root_.append(list);
    root_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL));
    root_.append(*reader_pane);
}

void CVTMainViewController::post_load_interface() {
    folder_view_controller->post_load_interface();
    message_view_controller->post_load_interface();
    // Keys go to the list first, and come back to it whenever the window's focus is left nowhere.
    if (auto* host = message_view_controller->hosting_view()) host->grab_focus();
    // Outside a window no watch is set, and a later call can still set it; once it is connected,
    // further calls add no second one.
    if (auto* window = dynamic_cast<Gtk::Window*>(root_.get_root()); window && !focus_watch_) {
        return_focus_after_menu_bar(*window);
        focus_watch_ = window->property_focus_widget().signal_changed().connect([this, alive = std::weak_ptr<bool>(alive_)] {
            // After the change has settled: a widget losing focus on its way out leaves none for a moment.
            Glib::signal_idle().connect_once([this, alive] {
                // The idle call is not covered by focus_watch_, so it can come after the
                // controller has gone; the expired alive_ then stops it.
                if (alive.lock()) focus_list_if_unfocused();
            });
        });
        // This connection is not kept, so alive_ alone guards it once the controller is destroyed.
        window->property_is_active().signal_changed().connect([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock()) focus_list_if_unfocused();
        });
    }
    loaded_ = true;
}

void CVTMainViewController::focus_list_if_unfocused() {
    auto* window = dynamic_cast<Gtk::Window*>(root_.get_root());
    // A widget that already has the focus keeps it; the list takes over only when there is none.
    if (!window || window->get_focus()) return;
    if (auto* host = message_view_controller->hosting_view(); host && host->get_mapped()) host->grab_focus();
}

// The request's fields are copied into the operation, which therefore does not depend on the
// request when it runs.
void CVTMainViewController::show_select_message(const CVTShowMessageRequest& request) {
    auto op = make_op<CVTShowSelectMessageOperation>();
    op->zguid_message = request.zguid_message;
    op->gmail_message_id = request.gmail_message_id;
    op->gmail_message_mail = request.gmail_message_mail;
    interface_queue.add_operation(op);
}

}  // namespace vantor
