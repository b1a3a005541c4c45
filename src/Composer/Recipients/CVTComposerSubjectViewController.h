#pragma once
#include "CVTComposerSingleRecipientViewController.h"

namespace vantor {

// The subject row: its text is the message's subject and the window's title.
class CVTComposerSubjectViewController : public CVTComposerSingleRecipientViewController {
public:
    CVTComposerSubjectViewController();

    Gtk::Entry field_subject;

    Gtk::Widget& make_field_content() override { return field_subject; }
    double content_size() override;

    // Loads the message's subject without marking the message modified.
    void load_subject();
    // The message takes the field's text when it differs, and is marked modified.
    void sync_subject();
    // The window's title becomes the subject, or "New Message" when it is empty.
    void update_window_title();

private:
    bool loading_ = false;
};

}  // namespace vantor
