/*
 * Fills the list under the search field with contacts matching a word and turns a chosen one into
 * a search for mail from that contact. show_suggestions() hangs the list under the field, creates
 * a contact monitor for the first word and refetches the same monitor for later ones. Refetched
 * results reach reload_and_resize() through the main queue. List rows and monitor entries share
 * their numbering, which contact_at() relies on. The parent is held weakly, and weak references to
 * alive_ tell whether this object still exists.
 */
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

// The mail goes in angle brackets after the name. Without a name the joined text starts with a
// blank, hence the trim; without a mail only the name is left.
std::string display_name(CVTContact& contact) {
    std::string name = contact.fullName().value_or("");
    if (auto mail = contact.mail(); mail && !mail->empty()) name += " <" + *mail + ">";
    return trim_blanks(name);
}

}  // namespace

CVTSearchSuggestionWindowController::CVTSearchSuggestionWindowController()
    : list_("search-suggestions", [this](int index) { pick_suggestion(contact_at(index)); }) {}

CVTSearchSuggestionWindowController::~CVTSearchSuggestionWindowController() {
    *alive_ = false;
    // The observer captures this, and the monitor is shared, so it must not be left registered.
    // Token 0 means none was added.
    if (monitor_ && monitor_token_) monitor_->remove_observer(monitor_token_);
    list_.detach();
    log_verbose("deinit CVTSearchSuggestionWindowController");
}

void CVTSearchSuggestionWindowController::show_suggestions(const std::string& word,
                                                           const std::shared_ptr<CVTSearchFieldViewController>& parent,
                                                           int offset, int width) {
    parent_controller = parent;
    if (!parent) return;
    auto& field = parent->search_field;
    if (!field.get_root()) return;
    // Offset and width count only when the list is attached; later words reuse the place it
    // already has.
    if (!list_.is_attached()) {
        // Hung under the field, as wide as the field and starting where it starts.
        list_.attach(field, Gdk::Rectangle(offset, 0, width, field.get_height()), width);
        attached_ = true;
        install_monitors();
    }
    if (!attached_) return;
    auto store = os::ObjectStore::default_store();
    if (!store) return;
    auto request = CVTContactQueryUtility::contacts_search_clauses(word, suggestion_limit);
    // The first word shows its rows by a direct call; later words reuse the monitor and its
    // observer, which brings the new rows in.
    if (!monitor_) {
        monitor_ = store->monitor_list<CVTContact>(std::move(request));
        std::weak_ptr<bool> alive = alive_;
        monitor_token_ = monitor_->add_observer([this, alive](const os::ListChange& change) {
            if (!change.refetched) return;  // a rank changing while shown keeps the size
            // The reload runs later on the main queue, when this controller may be gone, so the
            // weak reference is tested before this is used.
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
    std::vector<std::string> texts;
    if (monitor_) {
        for (auto& contact : monitor_->objects()) texts.push_back(display_name(*contact));
    }
    list_.set_rows(texts);
}

int CVTSearchSuggestionWindowController::preferred_height() const { return list_.content_height(); }

std::shared_ptr<CVTContact> CVTSearchSuggestionWindowController::contact_at(int row) {
    // With 3 contacts, rows 0 to 2 give a contact; 3, or the -1 of an empty selection, gives null,
    // which pick_suggestion() ignores.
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
    auto contact = contact_at(list_.selected_row());
    std::weak_ptr<bool> alive = alive_;
    pick_suggestion(contact);  // the field may close and release this controller
    // The lock fails once the destructor has released alive_; no member may be touched after that.
    if (!alive.lock()) return;
    remove_monitors();
    if (auto parent = parent_controller.lock()) parent->close_suggestion_window();
}

void CVTSearchSuggestionWindowController::move_selection(int step) { list_.move_selection(step); }

void CVTSearchSuggestionWindowController::install_monitors() {
    auto parent = parent_controller.lock();
    if (!parent) return;
    auto* root = dynamic_cast<Gtk::Window*>(parent->search_field.get_root());
    if (!root) return;
    list_.install_monitors(
        *root,
        [weak = parent_controller](Gtk::Widget* hit) {
            auto target = weak.lock();
            // A click can land on a widget inside the entry, so the parents are walked up until
            // the field is met.
            for (auto* w = hit; w && target; w = w->get_parent()) {
                if (w == &target->search_field) return true;  // into the field: the list stays
            }
            return false;
        },
        [weak = parent_controller] {
            if (auto field = weak.lock()) field->close_suggestion_window();
        });
}

void CVTSearchSuggestionWindowController::remove_monitors() { list_.remove_monitors(); }

void CVTSearchSuggestionWindowController::close() {
    remove_monitors();
    attached_ = false;
    list_.popover().popdown();
}

}  // namespace vantor
