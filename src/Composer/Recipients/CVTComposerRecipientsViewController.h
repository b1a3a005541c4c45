#pragma once
#include <gtkmm.h>

#include <map>
#include <memory>
#include <optional>

#include "CVTComposerSubjectViewController.h"
#include "CVTComposerSuggestionWindowController.h"
#include "CVTComposerTokenViewController.h"

namespace vantor::os {
class ObjectStore;
}

namespace vantor {

// The composer window's side of the block: it gives the block the height its rows take.
class CVTComposerRecipientsViewControllerProtocol {
public:
    virtual ~CVTComposerRecipientsViewControllerProtocol() = default;
    virtual void recipients_height_changed(double height) = 0;
};

// The header of a composer window: To (with the expand button), Cc, Bcc, Reply-To and subject rows under a
// separator. Rows grow with their content from start_height_token to max_height_token; Cc, Bcc and Reply-To
// show while expanded, a state kept under "composer_expanded_key". Owns the one suggestion list its token
// rows share. Main thread only.
class CVTComposerRecipientsViewController : public Gtk::Box, public CVTComposerSingleRecipientViewControllerProtocol {
public:
    static constexpr double max_height_token = 70.0;
    static constexpr double start_height_token = 34.0;
    static constexpr const char* composer_expanded_key = "composer_expanded_key";
    static constexpr std::int64_t suggestion_limit = 100;

    // store: where suggestions are read and typed addresses recorded (the default store when none).
    explicit CVTComposerRecipientsViewController(std::shared_ptr<os::ObjectStore> store = nullptr);
    ~CVTComposerRecipientsViewController() override;

    std::weak_ptr<CVTComposerRecipientsViewControllerProtocol> recipient_delegatex;
    std::shared_ptr<CVTComposerMessageProtocol> composer_message;

    Gtk::Separator top_separator{Gtk::Orientation::HORIZONTAL};
    Gtk::ToggleButton expand_btn;
    CVTComposerTokenViewController to_recipients, cc_recipients, bcc_recipients, replyto_recipients;
    CVTComposerSubjectViewController subject_recipients;

    // Shows the message: expansion, the four rows' recipients, the subject and the window title.
    void load_message(std::shared_ptr<CVTComposerMessageProtocol> message);
    void restore_expansion();
    void apply_expansion();
    bool is_expanded() const { return expand_btn.get_active(); }
    void update_recipients_height();
    double recipients_height() const { return recipients_height_; }
    // Closes the suggestion list (also when the composer closes).
    void close_suggestions();
    // Replaces where suggestions come from (tests hold or slow answers with it).
    void set_suggestion_source(CVTComposerSuggestionSource source) {
        suggestion_source_ = std::move(source);
        if (suggestions_) suggestions_->set_source(suggestion_source_);
    }
    CVTComposerSuggestionWindowController* suggestion_window_controller() const { return suggestions_.get(); }
    CVTComposerTokenViewController& token_row(recipient_type type);

    void row_height_changed(CVTComposerSingleRecipientViewController& row, double height) override;
    void show_suggestions(const std::string& text, CVTComposerTokenViewController& row) override;
    void hide_suggestions() override;
    void move_suggestion_selection(int step) override;
    std::optional<CVTComposerSuggestion> selected_suggestion() const override;
    void record_typed_addresses(const std::vector<CVTComposerAddress>& addresses) override;

private:
    void act_collapse();
    void set_row_height(CVTComposerSingleRecipientViewController& row, double height);

    std::shared_ptr<os::ObjectStore> store_;
    CVTComposerSuggestionSource suggestion_source_;
    std::unique_ptr<CVTComposerSuggestionWindowController> suggestions_;
    // The height constraint of each row, by the row's type.
    std::map<recipient_type, double> row_heights_;
    double recipients_height_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantor
