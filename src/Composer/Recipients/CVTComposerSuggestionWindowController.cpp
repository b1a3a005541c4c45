/*
 * Looks up contacts for typed text and shows them in one list that a window's recipient rows
 * share. A query is remembered in asked_, goes to the source, and its answer fills the list only
 * if it is still the latest and the list is still open. Picking hands the selected contact to the
 * row that asked last, which changes its own field. close() ends a session, and the next query
 * attaches the list and its monitors anew.
 */
#include "CVTComposerSuggestionWindowController.h"

#include "CVTComposerTokenViewController.h"
#include "Core/Utilities/AsciiText.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTContact.h"
#include "Store/Queries/CVTContactQueryUtility.h"

namespace vantor {

CVTComposerSuggestionSource store_suggestion_source(std::shared_ptr<os::ObjectStore> store, std::int64_t limit) {
    return [store = std::move(store), limit](const std::string& text,
                                             std::function<void(std::vector<CVTComposerSuggestion>)> answer) {
        // The answer is always given from a later turn, and also when there is no store or no
        // text: it is then empty, which clears the rows of an earlier query.
        main_queue::async([store, limit, text, answer = std::move(answer)] {
            std::vector<CVTComposerSuggestion> out;
            if (store && !text.empty()) {
                auto request = CVTContactQueryUtility::contacts_search_clauses(text, limit);
                for (auto& contact : store->main_context().fetch_all<CVTContact>(std::move(request))) {
                    std::string name = contact->fullName().value_or("");
                    if (auto mail = contact->mail(); mail && !mail->empty()) name += " <" + *mail + ">";
                    out.push_back({trim_blanks(name), CVTComposerProxyMessageUtility::create_composer_contact(contact.get())});
                }
            }
            answer(std::move(out));
        });
    };
}

CVTComposerSuggestionWindowController::CVTComposerSuggestionWindowController(CVTComposerSuggestionSource source,
                                                                             std::function<void()> closed)
    : source_(std::move(source)), closed_(std::move(closed)), list_("composer-suggestions", [this](int) { pick_selected(); }) {}

CVTComposerSuggestionWindowController::~CVTComposerSuggestionWindowController() {
    *alive_ = false;
    close();
    list_.detach();
    log_verbose("deinit CVTComposerSuggestionWindowController");
}

void CVTComposerSuggestionWindowController::show_suggestions(const std::string& text, CVTComposerTokenViewController& row) {
    // A row outside a window has nothing to hang the list on.
    if (!row.get_root()) return;
    if (!open_) {
        // Hung under the row that asked first, as wide as it; a later row of the window reuses it where it is.
        parent_controller = &row;
        // The anchor is a strip one pixel high along the row's bottom edge: a row 34 high gives y
        // = 33.
        list_.attach(row, Gdk::Rectangle(0, row.get_height() - 1, row.get_width(), 1), row.get_width());
        // Needs parent_controller, set above, to find the window.
        install_monitors();
        open_ = true;
    }
    parent_controller = &row;
    asked_ = text;
    if (!source_) return;
    // The weak pointer is tested before any member is read, since the answer may come after this
    // object is gone. If "an" and then "ann" were asked, the answer for "an" finds asked_ changed
    // and is dropped. The open_ test is needed too: close() empties asked_, which would match a
    // late answer for empty text.
    source_(text, [this, alive = std::weak_ptr<bool>(alive_), text](std::vector<CVTComposerSuggestion> answer) {
        // The user may have typed on: only the answer for the text asked last is shown.
        if (!alive.lock() || text != asked_ || !open_) return;
        shown_for_ = text;
        fit_window(std::move(answer));
    });
}

void CVTComposerSuggestionWindowController::fit_window(std::vector<CVTComposerSuggestion> suggestions) {
    // suggestions_ and the list's rows keep the same order, so a selected row number is also an
    // index here.
    suggestions_ = std::move(suggestions);
    std::vector<std::string> texts;
    for (const auto& suggestion : suggestions_) texts.push_back(suggestion.display_name);
    list_.set_rows(texts);
}

void CVTComposerSuggestionWindowController::move_selection(int step) {
    if (list_.is_shown()) list_.move_selection(step);
}

// The row's text is read afresh at each call. When the row has no typed text under its insertion
// point the optional is empty, which never equals shown_for_, so nothing is picked.
std::optional<CVTComposerSuggestion> CVTComposerSuggestionWindowController::selected_suggestion() const {
    // A list still showing the answer for earlier text is not picked from: Return then takes the typed text.
    if (!list_.is_shown() || !parent_controller || parent_controller->editing_text() != shown_for_) {
        return std::nullopt;
    }
    int row = list_.selected_row();
    if (row < 0 || static_cast<std::size_t>(row) >= suggestions_.size()) return std::nullopt;
    return suggestions_[static_cast<std::size_t>(row)];
}

void CVTComposerSuggestionWindowController::pick_selected() {
    auto selected = selected_suggestion();
    if (!selected || !parent_controller) return;
    parent_controller->pick_contact(*selected);  // closes the list through the row's block
}

void CVTComposerSuggestionWindowController::install_monitors() {
    auto* window = parent_controller ? dynamic_cast<Gtk::Window*>(parent_controller->get_root()) : nullptr;
    if (!window) return;
    list_.install_monitors(
        *window,
        [this](Gtk::Widget* hit) {
            // A press into the field being edited keeps the list.
            for (auto* w = hit; w && parent_controller; w = w->get_parent()) {
                // Walking up from the widget hit makes a press on a child of the field count as
                // well. parent_controller is read at the time of the press, so this follows the
                // row that asked last.
                if (w == &parent_controller->field_token) return true;
            }
            return false;
        },
        [this] {
            // Only the owner is told here; open_ stays set until close() runs.
            if (closed_) closed_();
        });
}

void CVTComposerSuggestionWindowController::close() {
    list_.hide();
    // Turns away answers still on their way and makes the next query attach again.
    open_ = false;
    asked_.clear();
    shown_for_.clear();
    parent_controller = nullptr;
}

}  // namespace vantor
