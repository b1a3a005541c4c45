/*
 * Keeps the subject entry, the draft's subject and the window title in step. Typing goes through
 * the change handler, which re-measures the row, writes the text to the message and then renames
 * the window. Loading goes the other way, with that handler silenced by loading_.
 */
#include "CVTComposerSubjectViewController.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

CVTComposerSubjectViewController::CVTComposerSubjectViewController() {
    field_subject.set_has_frame(false);
    field_subject.add_css_class("recipient-entry");
    field_subject.add_css_class("composer-subject");
    field_subject.set_placeholder_text(_("Subject"));
    auto css = Gtk::CssProvider::create();
    css->load_from_data(".composer-subject { font-size: 17px; }");
    field_subject.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    field_subject.signal_changed().connect([this] {
        if (loading_) return;
        update_height();
        sync_subject();
        update_window_title();
    });
}

double CVTComposerSubjectViewController::content_size() {
    int min = 0, nat = 0, b1 = 0, b2 = 0;
    // The -1 asks for the height with no width given, as a single-line entry does not wrap.
    field_subject.measure(Gtk::Orientation::VERTICAL, -1, min, nat, b1, b2);
    return nat;
}

void CVTComposerSubjectViewController::load_subject() {
    // set_text emits the change signal before it returns, so the flag must be up around it.
    loading_ = true;
    field_subject.set_text(composer_message ? composer_message->subject : std::string());
    loading_ = false;
    update_window_title();
    update_height_later();
}

void CVTComposerSubjectViewController::sync_subject() {
    if (!composer_message) return;
    std::string text = field_subject.get_text();
    if (text == composer_message->subject) return;
    composer_message->subject = text;
    composer_message->set_modified(true);
}

void CVTComposerSubjectViewController::update_window_title() {
    // The root is null until the row sits in a window; until then the title is left alone.
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    if (!window) return;
    std::string text = field_subject.get_text();
    window->set_title(text.empty() ? std::string(_("New Message")) : text);
}

}  // namespace vantor
