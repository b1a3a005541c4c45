#pragma once
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <vector>

#include "Drafts/Model/CVTComposerProxyMessage.h"

namespace vantor {

class CVTComposerSingleRecipientViewController;
class CVTComposerTokenViewController;
struct CVTComposerSuggestion;

// What the rows ask of the recipients block: it places them and owns the one suggestion list they share.
class CVTComposerSingleRecipientViewControllerProtocol {
public:
    virtual ~CVTComposerSingleRecipientViewControllerProtocol() = default;
    virtual void row_height_changed(CVTComposerSingleRecipientViewController& row, double height) = 0;
    virtual void show_suggestions(const std::string& text, CVTComposerTokenViewController& row) = 0;
    // Closes the list; the next query opens a new one.
    virtual void hide_suggestions() = 0;
    virtual void move_suggestion_selection(int step) = 0;
    virtual std::optional<CVTComposerSuggestion> selected_suggestion() const = 0;
    virtual void record_typed_addresses(const std::vector<CVTComposerAddress>& addresses) = 0;
};

// A row of the block: its label, its content field in a scroller, a separator along its bottom, and a height
// that follows the content between min_height and max_height (taller content scrolls).
class CVTComposerSingleRecipientViewController : public Gtk::Box {
public:
    CVTComposerSingleRecipientViewController();
    ~CVTComposerSingleRecipientViewController() override;

    double max_height = 60.0;
    double min_height = 25.0;
    CVTComposerSingleRecipientViewControllerProtocol* single_recipient_delegatex = nullptr;
    recipient_type type = recipient_type::to;
    std::shared_ptr<CVTComposerMessageProtocol> composer_message;

    Gtk::Label field_desc;
    Gtk::Box field_line{Gtk::Orientation::HORIZONTAL};
    Gtk::ScrolledWindow field_scroll;
    Gtk::Separator field_separator{Gtk::Orientation::HORIZONTAL};

    // Places label, content and separator; the To row gets `leading` (the expand button) after its label.
    void set_up(Gtk::Widget* leading = nullptr);
    // Re-measures the content and reports the height it wants (one it can have) to the block.
    void update_height();
    // The height last reported.
    double reported_height() const { return reported_height_; }

    virtual Gtk::Widget& make_field_content() = 0;
    // The height the content needs at the field's current width (0 when it needs nothing).
    virtual double content_size();

protected:
    // Runs update_height in a later turn of the main queue unless this row has gone.
    void update_height_later();

private:
    double reported_height_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantor
