/*
 * Ties a token field to one recipient list of the message. Loading fills the field from the
 * message, and sync_recipients writes the tokens back when they differ. Text changes re-measure
 * the row and ask the block for suggestions for the entry being edited, while keys reach the list
 * through token_field_do_command. A pick replaces that entry, syncs, closes the list and returns
 * the focus.
 */
#include "CVTComposerTokenViewController.h"

#include "CVTComposerSuggestionWindowController.h"

namespace vantor {

CVTComposerTokenViewController::CVTComposerTokenViewController() = default;

double CVTComposerTokenViewController::content_size() {
    int width = field_scroll.get_width();
    int min = 0, nat = 0, b1 = 0, b2 = 0;
    // Tokens wrap, so the height depends on the width. Before the first layout the width is 0 and
    // -1 measures without a limit.
    field_token.measure(Gtk::Orientation::VERTICAL, width > 0 ? width : -1, min, nat, b1, b2);
    return nat;
}

void CVTComposerTokenViewController::load_recipients() {
    field_token.token_delegatex = nullptr;
    std::vector<CVTRecipientTokenEntry> value;
    if (composer_message) {
        for (auto& address : composer_message->recipients(type)) value.emplace_back(std::move(address));
    }
    field_token.set_object_value(value);
    field_token.token_delegatex = this;
    // The measuring waits for a later turn of the main queue.
    update_height_later();
}

void CVTComposerTokenViewController::sync_recipients() {
    if (!composer_message) return;
    const auto& list = field_token.tokens();
    // Without this test a call that changes nothing would mark the message modified.
    if (CVTRecipientTokenParser::same_recipients(list, composer_message->recipients(type))) return;
    composer_message->set_recipients(type, list);
    composer_message->set_modified(true);
    update_height();
}

// With two tokens before the insertion point, typed text is entry 2; with nothing typed the result
// is 1, the second token. At the very start, -1 is raised to 0.
int CVTComposerTokenViewController::editing_index() const {
    const int before = field_token.insertion_index();
    if (!field_token.editing_text().empty()) return before;
    return std::max(before - 1, 0);
}

std::optional<std::string> CVTComposerTokenViewController::editing_text() const {
    const auto entries = field_token.object_value();
    const auto index = static_cast<std::size_t>(editing_index());
    // In an empty field the index is 0 and the size is 0, so this test also covers having no
    // entries.
    if (index >= entries.size()) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&entries[index])) return *text;
    return std::nullopt;
}

bool CVTComposerTokenViewController::pick_contact(const CVTComposerSuggestion& contact) {
    auto entries = field_token.object_value();
    const int index = editing_index();
    if (!contact.address || index >= static_cast<int>(entries.size())) return false;
    // The picked contact keeps its name as stored and is not recorded again; the entry follows its token.
    entries[static_cast<std::size_t>(index)] = *contact.address;
    // The insertion point goes just behind the new token: replacing entry 2 puts it at 3.
    field_token.set_object_value(entries, index + 1);
    sync_recipients();
    if (single_recipient_delegatex) single_recipient_delegatex->hide_suggestions();
    field_token.entry().grab_focus();
    return true;
}

void CVTComposerTokenViewController::refresh_suggestions() {
    auto text = editing_text();
    if (!single_recipient_delegatex) return;
    // No value means the insertion point is at a token or the field is empty, so a list left from
    // earlier text is closed.
    if (!text) return single_recipient_delegatex->hide_suggestions();
    single_recipient_delegatex->show_suggestions(*text, *this);
}

void CVTComposerTokenViewController::token_field_did_add_typed(const std::vector<CVTComposerAddress>& addresses) {
    if (single_recipient_delegatex) single_recipient_delegatex->record_typed_addresses(addresses);
}

// The text passed in is not used: refresh_suggestions reads the entry from the field itself.
void CVTComposerTokenViewController::token_field_text_changed(const std::string&) {
    update_height();
    refresh_suggestions();
}

// True means the key is used up, false leaves it to the field. The arrows and Escape are used up
// even with no list open; Return and Tab only when a contact was really put in, so otherwise the
// field handles them.
bool CVTComposerTokenViewController::token_field_do_command(token_field_command command) {
    auto* block = single_recipient_delegatex;
    switch (command) {
    case token_field_command::move_up:
        if (block) block->move_suggestion_selection(-1);
        return true;
    case token_field_command::move_down:
        if (block) block->move_suggestion_selection(1);
        return true;
    case token_field_command::cancel:
        if (block) block->hide_suggestions();
        return true;
    case token_field_command::insert_newline:
    case token_field_command::insert_tab:
        if (!block) return false;
        if (auto selected = block->selected_suggestion()) return pick_contact(*selected);
        return false;
    case token_field_command::delete_backward:
        return false;  // the entry deletes; its change refreshes the suggestions
    }
    return false;
}

}  // namespace vantor
