/*
 * Stacks the To, Cc, Bcc, Reply To and subject rows of a composer and keeps their total height for
 * the view around them. Rows report their heights to row_height_changed, which stores them in
 * row_heights_; update_recipients_height adds them up and tells the delegate. The expand button
 * shows or hides the three optional rows, with the user's choice kept in the defaults. All address
 * rows share one suggestion list, made when first needed.
 */
#include "CVTComposerRecipientsViewController.h"

#include "ViewKit/Access/AccessibleWidget.h"
#include "CVTRecipientContactRecorder.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

// Without a store the default one is used, for the suggestions and for recording typed addresses
// alike.
CVTComposerRecipientsViewController::CVTComposerRecipientsViewController(std::shared_ptr<os::ObjectStore> store)
    : Gtk::Box(Gtk::Orientation::VERTICAL), store_(store ? std::move(store) : os::ObjectStore::default_store()) {
    suggestion_source_ = store_suggestion_source(store_, suggestion_limit);
    append(top_separator);
    expand_btn.set_has_frame(false);
    expand_btn.add_css_class("recipient-expand");
    expand_btn.set_icon_name("pan-down-symbolic");
    expand_btn.set_tooltip_text(_("Show Cc, Bcc and Reply To"));
    accessible::set_label(expand_btn, _("Show Cc, Bcc and Reply To"));
    expand_btn.set_valign(Gtk::Align::START);
    expand_btn.set_margin_top(6);
    // A click on the button leaves the keyboard focus in the field being edited.
    expand_btn.set_focus_on_click(false);
    expand_btn.signal_toggled().connect([this] {
        expand_btn.set_icon_name(expand_btn.get_active() ? "pan-up-symbolic" : "pan-down-symbolic");
    });
    // Only a real click stores the choice. Setting the button from code emits toggled but not
    // clicked, so restore_expansion changes the icon without writing the defaults.
    expand_btn.signal_clicked().connect([this] { act_collapse(); });
    // The order here is the order on screen, since each row is appended in turn.
    const std::pair<CVTComposerSingleRecipientViewController*, recipient_type> rows[] = {
        {&to_recipients, recipient_type::to},
        {&cc_recipients, recipient_type::cc},
        {&bcc_recipients, recipient_type::bcc},
        {&replyto_recipients, recipient_type::replyto},
        {&subject_recipients, recipient_type::subject},
    };
    for (auto [row, type] : rows) {
        row->type = type;
        row->single_recipient_delegatex = this;
        row->min_height = start_height_token;
        row->max_height = max_height_token;
        // The To row carries the expand button because it stays visible when the optional rows are
        // hidden.
        row->set_up(row == &to_recipients ? &expand_btn : nullptr);
        row_heights_[type] = start_height_token;
        set_row_height(*row, start_height_token);
        append(*row);
    }
    apply_expansion();
}

CVTComposerRecipientsViewController::~CVTComposerRecipientsViewController() {
    *alive_ = false;
    // The list goes first, while the rows it was shown for still exist.
    suggestions_.reset();
    // The rows are members and outlive this body; clearing their plain pointers keeps them from
    // calling into a controller that is being destroyed.
    for (auto* row : {&to_recipients, &cc_recipients, &bcc_recipients, &replyto_recipients}) {
        row->field_token.token_delegatex = nullptr;
        row->single_recipient_delegatex = nullptr;
    }
    subject_recipients.single_recipient_delegatex = nullptr;
}

// Any type without an address row of its own, the subject included, gets the To row.
CVTComposerTokenViewController& CVTComposerRecipientsViewController::token_row(recipient_type type) {
    switch (type) {
    case recipient_type::cc: return cc_recipients;
    case recipient_type::bcc: return bcc_recipients;
    case recipient_type::replyto: return replyto_recipients;
    default: return to_recipients;
    }
}

void CVTComposerRecipientsViewController::load_message(std::shared_ptr<CVTComposerMessageProtocol> message) {
    // Set before restore_expansion, which looks at the message's Cc and Bcc to decide whether the
    // rows open.
    composer_message = std::move(message);
    restore_expansion();
    for (auto* row : {&to_recipients, &cc_recipients, &bcc_recipients, &replyto_recipients}) {
        row->composer_message = composer_message;
        row->load_recipients();
    }
    subject_recipients.composer_message = composer_message;
    subject_recipients.load_subject();
    // A message without a To recipient starts in the To row.
    if (composer_message && composer_message->recipients(recipient_type::to).empty()) {
        to_recipients.field_token.entry().grab_focus();
    }
    update_recipients_height();
}

// A stored value above 0 opens the rows whatever the message holds. At 0, which act_collapse
// writes for a collapse, the message decides: one Bcc address opens them, and none in Cc or Bcc
// keeps them closed.
void CVTComposerRecipientsViewController::restore_expansion() {
    auto stored = UserDefaults::standard().integer_for_key(composer_expanded_key);
    bool expanded = stored > 0;
    if (stored == 0 && composer_message) {
        expanded = !composer_message->recipients(recipient_type::cc).empty() ||
                   !composer_message->recipients(recipient_type::bcc).empty();
    }
    expand_btn.set_active(expanded);
    // Called directly because setting the button only updates its icon, and does not even do that
    // when the state is unchanged.
    apply_expansion();
}

void CVTComposerRecipientsViewController::act_collapse() {
    auto& defaults = UserDefaults::standard();
    // The button has already switched when clicked handlers run, so this is the new state.
    defaults.set(composer_expanded_key, static_cast<long long>(expand_btn.get_active() ? 1 : 0));
    defaults.synchronize();
    apply_expansion();
}

void CVTComposerRecipientsViewController::apply_expansion() {
    const bool expanded = is_expanded();
    for (auto* row : {&cc_recipients, &bcc_recipients, &replyto_recipients}) {
        // Also resets the heights of rows being opened, so a height from before a collapse is not
        // carried over.
        row_heights_[row->type] = expanded ? start_height_token : 0;
        // Collapsed rows keep their addresses in the message; they only cannot be edited.
        row->field_token.set_editable(expanded);
        row->set_visible(expanded);
        // Has the opened row work out its height again for the addresses it holds.
        if (expanded) row->update_height();
    }
    update_recipients_height();
}

void CVTComposerRecipientsViewController::set_row_height(CVTComposerSingleRecipientViewController& row, double height) {
    // A width of -1 sets no minimum, and the height loses its fraction: 30.8 requests 30, while
    // row_heights_ keeps 30.8.
    row.set_size_request(-1, static_cast<int>(height));
}

void CVTComposerRecipientsViewController::row_height_changed(CVTComposerSingleRecipientViewController& row,
                                                              double height) {
    switch (row.type) {
    case recipient_type::to:
    case recipient_type::subject:
        row_heights_[row.type] = height;
        set_row_height(row, height);
        break;
    case recipient_type::cc:
    case recipient_type::bcc:
    case recipient_type::replyto:
        // Reports from collapsed rows are ignored, so the 0 set by apply_expansion stands until
        // they are opened.
        if (is_expanded()) {
            row_heights_[row.type] = height;
            set_row_height(row, height);
        }
        break;
    default:
        break;
    }
    update_recipients_height();
}

// With each row at 30, for example, the total is 60 collapsed and 150 expanded. It is stored even
// when the delegate is gone, and the delegate is told on every call, changed or not.
void CVTComposerRecipientsViewController::update_recipients_height() {
    double total = row_heights_[recipient_type::to] + row_heights_[recipient_type::subject];
    if (is_expanded()) {
        total += row_heights_[recipient_type::cc] + row_heights_[recipient_type::bcc] +
                 row_heights_[recipient_type::replyto];
    }
    recipients_height_ = total;
    if (auto delegate = recipient_delegatex.lock()) delegate->recipients_height_changed(total);
}

void CVTComposerRecipientsViewController::show_suggestions(const std::string& text, CVTComposerTokenViewController& row) {
    if (!suggestions_) {
        // The callback holds alive_ weakly, so it does nothing once that has been released with
        // the controller.
        suggestions_ = std::make_unique<CVTComposerSuggestionWindowController>(
            suggestion_source_, [this, alive = std::weak_ptr<bool>(alive_)] {
                if (alive.lock()) close_suggestions();
            });
    }
    suggestions_->show_suggestions(text, row);
}

void CVTComposerRecipientsViewController::close_suggestions() {
    // The list is kept for the next text: making and realizing its popover again cost far more than a key.
    if (suggestions_) suggestions_->close();
}

void CVTComposerRecipientsViewController::hide_suggestions() { close_suggestions(); }

void CVTComposerRecipientsViewController::move_suggestion_selection(int step) {
    // Without a list there is no selection to move, and the step is ignored.
    if (suggestions_) suggestions_->move_selection(step);
}

// Empty as long as no list has been made.
std::optional<CVTComposerSuggestion> CVTComposerRecipientsViewController::selected_suggestion() const {
    return suggestions_ ? suggestions_->selected_suggestion() : std::nullopt;
}

void CVTComposerRecipientsViewController::record_typed_addresses(const std::vector<CVTComposerAddress>& addresses) {
    CVTRecipientContactRecorder::record_typed_addresses(store_, addresses);
}

}  // namespace vantor
