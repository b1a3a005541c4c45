#include "CVTSuggestionList.h"

#include <algorithm>

#include "Platform/Foundation/MainQueue.h"

namespace vantor {

CVTSuggestionList::CVTSuggestionList(const std::string& css_class, std::function<void(int)> activated) {
    // The field keeps the keyboard: the list never takes focus and never closes by itself.
    popover_.set_autohide(false);
    popover_.set_has_arrow(false);
    popover_.set_position(Gtk::PositionType::BOTTOM);
    popover_.set_can_focus(false);
    list_.set_selection_mode(Gtk::SelectionMode::SINGLE);
    list_.set_can_focus(false);
    list_.set_activate_on_single_click(true);
    list_.signal_row_activated().connect([this, activated = std::move(activated)](Gtk::ListBoxRow* row) {
        if (!row) return;
        list_.select_row(*row);
        // Picking closes the list, which must not go while its own signal runs.
        main_queue::async([activated, alive = std::weak_ptr<bool>(alive_), index = row->get_index()] {
            if (alive.lock() && activated) activated(index);
        });
    });
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_child(list_);
    scroller_.set_margin(content_inset);
    popover_.set_child(scroller_);
    popover_.add_css_class(css_class);
}

CVTSuggestionList::~CVTSuggestionList() {
    *alive_ = false;
    detach();
}

void CVTSuggestionList::attach(Gtk::Widget& parent, const Gdk::Rectangle& area, int width) {
    // Hung again under the same parent, the popover keeps its realized surface and renderer.
    if (popover_.get_parent() != &parent) {
        if (popover_.get_parent()) popover_.unparent();
        popover_.set_parent(parent);
    }
    popover_.set_pointing_to(area);
    scroller_.set_size_request(std::max(0, width - 2 * content_inset), -1);
}

void CVTSuggestionList::detach() {
    remove_monitors();
    popover_.popdown();
    if (popover_.get_parent()) popover_.unparent();
}

void CVTSuggestionList::hide() {
    remove_monitors();
    popover_.popdown();
}

void CVTSuggestionList::set_rows(const std::vector<std::string>& texts) {
    // The rows made before are relabelled and the spare ones hidden: new rows would each need their styles and
    // nodes built again on every key.
    list_.unselect_all();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i == labels_.size()) {
            auto* label = Gtk::make_managed<Gtk::Label>();
            label->set_xalign(0);
            label->set_ellipsize(Pango::EllipsizeMode::END);
            label->set_margin_start(5);
            label->set_margin_end(5);
            label->set_size_request(-1, row_height);
            list_.append(*label);
            if (auto* row = label->get_parent()) row->set_can_focus(false);
            labels_.push_back(label);
        }
        labels_[i]->set_text(texts[i]);
        if (auto* row = labels_[i]->get_parent()) row->set_visible(true);
    }
    for (std::size_t i = texts.size(); i < labels_.size(); ++i) {
        if (auto* row = labels_[i]->get_parent()) row->set_visible(false);
    }
    rows_ = static_cast<int>(texts.size());
    // New rows start at the top, where the first is selected.
    scroller_.get_vadjustment()->set_value(0);
    int height = std::max(0, content_height() - 2 * content_inset);
    scroller_.set_min_content_height(height);
    scroller_.set_max_content_height(height);
    // No match: the list has no height, so nothing shows until the text matches again.
    if (rows_ == 0 || !popover_.get_parent()) {
        popover_.popdown();
        return;
    }
    popover_.popup();
    if (auto* first = list_.get_row_at_index(0)) list_.select_row(*first);
}

int CVTSuggestionList::content_height() const {
    if (rows_ == 0) return 0;
    return std::min(max_height, rows_ * row_height + 2 * content_inset);
}

void CVTSuggestionList::move_selection(int step) {
    auto* selected = list_.get_selected_row();
    int target = (selected ? selected->get_index() : -1) + step;
    auto* row = target >= 0 && target < rows_ ? list_.get_row_at_index(target) : nullptr;
    if (!row) return;
    list_.select_row(*row);
    // Scrolled into view without taking the focus from the field.
    auto adjustment = scroller_.get_vadjustment();
    double top = target * row_height, bottom = top + row_height;
    if (top < adjustment->get_value()) adjustment->set_value(top);
    if (bottom > adjustment->get_value() + adjustment->get_page_size()) adjustment->set_value(bottom - adjustment->get_page_size());
}

int CVTSuggestionList::selected_row() const {
    auto* row = const_cast<Gtk::ListBox&>(list_).get_selected_row();
    return row ? row->get_index() : -1;
}

std::vector<std::string> CVTSuggestionList::row_texts() const {
    std::vector<std::string> out;
    for (int i = 0; i < rows_; ++i) out.push_back(labels_[static_cast<std::size_t>(i)]->get_text());
    return out;
}

void CVTSuggestionList::install_monitors(Gtk::Window& window, std::function<bool(Gtk::Widget*)> keeps_open,
                                         std::function<void()> close) {
    std::weak_ptr<bool> alive = alive_;
    auto close_later = [alive, close] {
        main_queue::async([alive, close] {
            if (alive.lock() && close) close();
        });
    };
    if (!mouse_monitor_) {
        // Sees every press in the window first and only decides whether the list closes; the press goes on.
        mouse_monitor_ = Gtk::GestureClick::create();
        mouse_monitor_->set_button(0);
        mouse_monitor_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        mouse_monitor_->signal_pressed().connect([this, alive, root = &window, keeps_open, close_later](int, double x, double y) {
            if (!alive.lock()) return;
            // A press in the list itself: its row picks.
            auto event = mouse_monitor_ ? mouse_monitor_->get_current_event() : nullptr;
            if (event && popover_.get_surface() && event->get_surface() == popover_.get_surface()) return;
            if (keeps_open && keeps_open(root->pick(x, y))) return;
            close_later();
        });
        window.add_controller(mouse_monitor_);
        mouse_monitor_owner_ = &window;
    }
    if (!focus_monitor_.connected()) {
        focus_monitor_ = window.property_is_active().signal_changed().connect([root = &window, close_later] {
            if (!root->is_active()) close_later();
        });
    }
}

void CVTSuggestionList::remove_monitors() {
    focus_monitor_.disconnect();
    if (mouse_monitor_ && mouse_monitor_owner_) mouse_monitor_owner_->remove_controller(mouse_monitor_);
    mouse_monitor_.reset();
    mouse_monitor_owner_ = nullptr;
}

}  // namespace vantor
