#include "CVTComposerSingleRecipientViewController.h"

#include "Platform/Foundation/Localization.h"
#include "CVTRecipientTokenField.h"
#include "ViewKit/Access/AccessibleWidget.h"
#include <algorithm>

#include "Content/Parsing/CVTAddressUtility.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor {

CVTComposerSingleRecipientViewController::CVTComposerSingleRecipientViewController()
    : Gtk::Box(Gtk::Orientation::VERTICAL) {}

CVTComposerSingleRecipientViewController::~CVTComposerSingleRecipientViewController() { *alive_ = false; }

void CVTComposerSingleRecipientViewController::set_up(Gtk::Widget* leading) {
    field_desc.set_text(type == recipient_type::subject ? "" : CVTAddressUtility::recipient_label(type));
    field_desc.add_css_class("dim-label");
    field_desc.set_xalign(0);
    field_desc.set_valign(Gtk::Align::START);
    field_desc.set_margin_top(type == recipient_type::subject ? 3 : 8);
    field_line.append(field_desc);
    if (leading) field_line.append(*leading);
    // Content taller than the row scrolls (wheel, keyboard focus) without a scroll bar, whose own least height
    // would hold the row open after the content shrank.
    field_scroll.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
    field_scroll.set_margin_top(type == recipient_type::subject ? 3 : 8);
    field_scroll.set_margin_start(leading ? 20 : 5);
    field_scroll.set_hexpand(true);
    field_scroll.set_vexpand(true);
    field_scroll.set_propagate_natural_height(false);
    field_scroll.set_child(make_field_content());
    // Screen readers read the field by its label (the subject row shows none: it says what it is in words).
    std::string name = type == recipient_type::subject ? _("Subject") : field_desc.get_text().raw();
    if (!name.empty() && name.back() == ':') name.pop_back();
    accessible::set_field_label(make_field_content(), name);
    if (auto* tokens = dynamic_cast<CVTRecipientTokenField*>(&make_field_content())) accessible::set_field_label(tokens->entry(), name);
    field_line.append(field_scroll);
    field_line.set_vexpand(true);
    append(field_line);
    append(field_separator);
    // The row is as high as the block makes it; the space below the block is not the rows' to take.
    set_vexpand(false);
    set_size_request(-1, static_cast<int>(min_height));
}

double CVTComposerSingleRecipientViewController::content_size() { return 0; }

void CVTComposerSingleRecipientViewController::update_height() {
    double height = std::max(min_height, content_size() + 11);
    reported_height_ = std::min(max_height, height);
    if (single_recipient_delegatex) single_recipient_delegatex->row_height_changed(*this, reported_height_);
}

void CVTComposerSingleRecipientViewController::update_height_later() {
    main_queue::async([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) update_height();
    });
}

}  // namespace vantor
