#pragma once
#include "CVTComposerSingleRecipientViewController.h"
#include "CVTRecipientTokenField.h"

namespace vantor {

struct CVTComposerSuggestion;

// A To, Cc, Bcc or Reply-To row: its tokens are the composer message's recipients of the row's type, written
// back on every change; typed addresses are recorded as contacts; typing asks for suggestions, and the arrows,
// Return, Tab and Escape work the suggestion list while the keyboard stays here.
class CVTComposerTokenViewController : public CVTComposerSingleRecipientViewController,
                                       public CVTRecipientTokenFieldProtocol {
public:
    CVTComposerTokenViewController();

    CVTRecipientTokenField field_token;

    Gtk::Widget& make_field_content() override { return field_token; }
    double content_size() override;

    // Loads the message's recipients of this row's type; only then the row listens, so loading writes nothing.
    void load_recipients();
    void sync_recipients() override;
    // Puts the contact's token in place of the entry at editing_index (the typed text, or the token just before
    // an empty insertion point) and closes the suggestions; false (nothing changed) when that index holds no
    // entry or the contact has no mail.
    bool pick_contact(const CVTComposerSuggestion& contact);
    // The typed text when the insertion point is in it.
    std::optional<std::string> editing_text() const;
    // The index in the field's value of the entry holding the insertion point: the typed text when there is
    // any, else the token just before the insertion point (0 at the field's start).
    int editing_index() const;
    void refresh_suggestions();

    void token_field_did_add_typed(const std::vector<CVTComposerAddress>& addresses) override;
    void token_field_text_changed(const std::string& text) override;
    bool token_field_do_command(token_field_command command) override;
    void token_field_width_changed() override { update_height(); }
};

}  // namespace vantor
