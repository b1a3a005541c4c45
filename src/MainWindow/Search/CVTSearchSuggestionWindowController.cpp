#include "CVTSearchSuggestionWindowController.h"

#include <algorithm>

#include "CVTSearchFieldViewController.h"
#include "Core/Utilities/AsciiText.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTContact.h"
#include "Store/Queries/CVTContactQueryUtility.h"

namespace vantor {

namespace {

std::string display_name(CVTContact& contact) {
    std::string name = contact.fullName().value_or("");
    if (auto mail = contact.mail(); mail && !mail->empty()) name += " <" + *mail + ">";
    return trim_blanks(name);
}

}  // namespace

CVTSearchSuggestionWindowController::CVTSearchSuggestionWindowController() {
    // The field keeps the keyboard: the list never takes focus and never closes by itself.
    popover_.set_autohide(false);
    popover_.set_has_arrow(false);
    popover_.set_position(Gtk::PositionType::BOTTOM);
    popover_.set_can_focus(false);
    list_.set_selection_mode(Gtk::SelectionMode::SINGLE);
    list_.set_can_focus(false);
    list_.set_activate_on_single_click(true);
    list_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        if (!row) return;
        // Picking closes the list, which must not go while its own signal runs.
        main_queue::async([this, alive = std::weak_ptr<bool>(alive_), index = row->get_index()] {
            if (alive.lock()) pick_suggestion(contact_at(index));
        });
    });
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_child(list_);
    scroller_.set_margin(content_inset);
    popover_.set_child(scroller_);
    popover_.add_css_class("search-suggestions");
}

CVTSearchSuggestionWindowController::~CVTSearchSuggestionWindowController() {
    *alive_ = false;
    remove_monitors();
    if (monitor_ && monitor_token_) monitor_->remove_observer(monitor_token_);
    if (popover_.get_parent()) popover_.unparent();
    log_verbose("deinit CVTSearchSuggestionWindowController");
}

void CVTSearchSuggestionWindowController::show_suggestions(const std::string& word,
                                                           const std::shared_ptr<CVTSearchFieldViewController>& parent,
                                                           int offset, int width) {
    parent_controller = parent;
    if (!parent) return;
    auto& field = parent->search_field;
    if (!field.get_root()) return;
    if (!popover_.get_parent()) {
        width_ = width;
        popover_.set_parent(field);
        // Hung under the field, as wide as the field and starting where it starts.
        popover_.set_pointing_to(Gdk::Rectangle(offset, 0, width_, field.get_height()));
        scroller_.set_size_request(width_ - 2 * content_inset, -1);
        attached_ = true;
        install_monitors();
    }
    if (!attached_) return;
    auto store = os::ObjectStore::default_store();
    if (!store) return;
    auto request = CVTContactQueryUtility::contacts_search_clauses(word, suggestion_limit);
    if (!monitor_) {
        monitor_ = store->monitor_list<CVTContact>(std::move(request));
        std::weak_ptr<bool> alive = alive_;
        monitor_token_ = monitor_->add_observer([this, alive](const os::ListChange& change) {
            if (!change.refetched) return;  // a rank changing while shown keeps the size
            main_queue::async([this, alive] {
                if (alive.lock()) reload_and_resize();
            });
        });
        reload_and_resize();
    } else {
        monitor_->refetch(std::move(request));
    }
}

void CVTSearchSuggestionWindowController::reload_and_resize() {
    while (auto* row = list_.get_row_at_index(0)) list_.remove(*row);
    if (monitor_) {
        for (auto& contact : monitor_->objects()) {
            auto* label = Gtk::make_managed<Gtk::Label>(display_name(*contact));
            label->set_xalign(0);
            label->set_ellipsize(Pango::EllipsizeMode::END);
            label->set_margin_start(5);
            label->set_margin_end(5);
            label->set_size_request(-1, row_height);
            list_.append(*label);
        }
    }
    scroller_.set_min_content_height(std::max(0, preferred_height() - 2 * content_inset));
    scroller_.set_max_content_height(std::max(0, preferred_height() - 2 * content_inset));
    // No match: the list has no height, so nothing shows until a word matches again.
    if (preferred_height() > 0) {
        popover_.popup();
    } else {
        popover_.popdown();
    }
    if (auto* first = list_.get_row_at_index(0)) list_.select_row(*first);
}

int CVTSearchSuggestionWindowController::preferred_height() const {
    int rows = monitor_ ? static_cast<int>(monitor_->count()) : 0;
    if (rows == 0) return 0;
    return std::min(rows * row_height + 2 * content_inset, max_height);
}

std::shared_ptr<CVTContact> CVTSearchSuggestionWindowController::contact_at(int row) {
    if (!monitor_ || row < 0 || static_cast<std::size_t>(row) >= monitor_->count()) return nullptr;
    return monitor_->object_at(static_cast<std::size_t>(row));
}

void CVTSearchSuggestionWindowController::pick_suggestion(const std::shared_ptr<CVTContact>& contact) {
    if (!contact) return;
    auto mail = contact->mail();
    if (!mail || mail->empty()) return;
    if (auto parent = parent_controller.lock()) parent->search_for_text("from: " + *mail);
}

void CVTSearchSuggestionWindowController::pick_selected_suggestion() {
    auto* selected = list_.get_selected_row();
    auto contact = selected ? contact_at(selected->get_index()) : nullptr;
    std::weak_ptr<bool> alive = alive_;
    pick_suggestion(contact);  // the field may close and release this controller
    if (!alive.lock()) return;
    remove_monitors();
    if (auto parent = parent_controller.lock()) parent->close_suggestion_window();
}

void CVTSearchSuggestionWindowController::move_selection(int step) {
    auto* selected = list_.get_selected_row();
    int target = (selected ? selected->get_index() : -1) + step;
    if (auto* row = list_.get_row_at_index(target); row && target >= 0) {
        list_.select_row(*row);
        row->grab_focus();  // scrolls it into view; the list cannot take focus, so the field keeps it
    }
}

std::vector<std::string> CVTSearchSuggestionWindowController::row_texts() const {
    std::vector<std::string> out;
    for (int i = 0;; ++i) {
        auto* row = const_cast<Gtk::ListBox&>(list_).get_row_at_index(i);
        if (!row) break;
        auto* label = dynamic_cast<Gtk::Label*>(row->get_child());
        out.push_back(label ? std::string(label->get_text()) : std::string());
    }
    return out;
}

int CVTSearchSuggestionWindowController::selected_row() const {
    auto* row = const_cast<Gtk::ListBox&>(list_).get_selected_row();
    return row ? row->get_index() : -1;
}

void CVTSearchSuggestionWindowController::install_monitors() {
    auto parent = parent_controller.lock();
    if (!parent) return;
    auto* root = dynamic_cast<Gtk::Window*>(parent->search_field.get_root());
    if (!root) return;
    std::weak_ptr<bool> alive = alive_;
    if (!mouse_monitor) {
        // Sees every press in the window first and only decides whether the list closes; the press goes on.
        mouse_monitor = Gtk::GestureClick::create();
        mouse_monitor->set_button(0);
        mouse_monitor->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        mouse_monitor->signal_pressed().connect([this, alive, root](int, double x, double y) {
            if (!alive.lock()) return;
            auto target = parent_controller.lock();
            if (!target) return;
            // A press in the list itself: its row picks.
            auto event = mouse_monitor ? mouse_monitor->get_current_event() : nullptr;
            if (event && popover_.get_surface() && event->get_surface() == popover_.get_surface()) return;
            auto* hit = root->pick(x, y);
            for (auto* w = hit; w; w = w->get_parent()) {
                if (w == &target->search_field) return;  // into the field: the list stays
            }
            main_queue::async([weak = parent_controller, alive] {
                if (!alive.lock()) return;
                if (auto field = weak.lock()) field->close_suggestion_window();
            });
        });
        root->add_controller(mouse_monitor);
        mouse_monitor_owner_ = root;
    }
    if (!focus_monitor.connected()) {
        focus_monitor = root->property_is_active().signal_changed().connect([this, alive, root] {
            if (!alive.lock() || root->is_active()) return;
            main_queue::async([weak = parent_controller, alive] {
                if (!alive.lock()) return;
                if (auto field = weak.lock()) field->close_suggestion_window();
            });
        });
    }
}

void CVTSearchSuggestionWindowController::remove_monitors() {
    focus_monitor.disconnect();
    if (mouse_monitor && mouse_monitor_owner_) mouse_monitor_owner_->remove_controller(mouse_monitor);
    mouse_monitor.reset();
    mouse_monitor_owner_ = nullptr;
}

void CVTSearchSuggestionWindowController::close() {
    remove_monitors();
    attached_ = false;
    popover_.popdown();
}

}  // namespace vantor
