#include "LUMMessageTableCellView.h"

#include <glibmm/ustring.h>

#include <cmath>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Actions/Manager/CVTActionManager.h"
#include "Content/Parsing/CVTAddressUtility.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Core/Utilities/CVTDateUtility.h"
#include "MainWindow/CVTMainWindowHooks.h"
#include "MainWindow/Lists/CVTLUMRecordRow.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Layers/Image.h"
#include "Platform/Layers/Transaction.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "ViewKit/CVTColorManager.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

// Where the sender and the subject start: after the avatar when rows show one.
constexpr double text_x = 27;
constexpr double text_x_with_avatar = 67;

std::shared_ptr<LUMLabelView> make_row_label(LUMView& parent, const char* name, double font_size) {
    auto label = lum_make<LUMLabelView>();
    label->set_name(name);
    label->text_layer->set_font_size(font_size);
    label->text_layer->set_truncation_mode(layers::TextTruncation::end);
    parent.add_sub_view(label);
    return label;
}

void set_color(LUMLabelView& label, const CVTColor& color) {
    label.custom_color = true;
    label.text_layer->set_foreground_color(color.layer_color());
}

// The first characters of a text, never cutting one in two.
std::string prefix(const std::optional<std::string>& text, std::size_t characters) {
    if (!text) return {};
    Glib::ustring whole(*text);
    if (!whole.validate()) return {};
    return whole.size() > characters ? std::string(whole.substr(0, characters)) : *text;
}

bool is_blank(const std::optional<std::string>& text) {
    return !text || text->find_first_not_of(" \t\r\n") == std::string::npos;
}

bool unified_view() {
    auto folder = CVTAccountManager::shared()->my_selected_folder;
    auto account = folder ? folder->account() : nullptr;
    return account && account->accountType_case() == account_type::all;
}

std::string sender_text(const CVTMessage& message) {
    auto from = message.from();
    if (!from) return {};
    if (!unified_view()) return CVTAddressUtility::display_name(from.get(), false);
    std::string name = is_blank(from->firstName()) ? CVTAddressUtility::display_name(from.get(), false) : *from->firstName();
    auto account = message.account();
    return name + " to " + CVTAccountUtility::display_name(account.get());
}

// A paper clip, drawn in the given grey.
std::shared_ptr<layers::Image> clip_image(double white) {
    return layers::Image::draw({20, 20}, 2.0, [white](cairo_t* cr) {
        cairo_set_source_rgba(cr, white, white, white, 1);
        cairo_set_line_width(cr, 1.5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, 12, 6);
        cairo_line_to(cr, 12, 14);
        cairo_arc_negative(cr, 10, 14, 2, 0, M_PI);
        cairo_line_to(cr, 8, 5);
        cairo_arc(cr, 11, 5, 3, M_PI, 0);
        cairo_line_to(cr, 14, 15);
        cairo_arc(cr, 10, 15, 4, 0, M_PI);
        cairo_line_to(cr, 6, 8);
        cairo_stroke(cr);
    });
}

// The grab handle: three short grey bars in the bottom right corner, where a drag of the day's rows starts.
std::shared_ptr<layers::Image> grab_handler_image() {
    return layers::Image::draw({36, 36}, 2.0, [](cairo_t* cr) {
        cairo_set_source_rgba(cr, 0.6, 0.6, 0.6, 1);
        cairo_set_line_width(cr, 2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        for (double y : {17.0, 22.0, 27.0}) {
            cairo_move_to(cr, 14, y);
            cairo_line_to(cr, 28, y);
        }
        cairo_stroke(cr);
    });
}

// A toggle that draws its status itself (no grey overlay) and runs the action when clicked.
std::shared_ptr<LUMButtonView> make_toggle(LUMView& parent, const char* name,
                                           std::function<void(LUMButtonView&, button_status)> render,
                                           std::function<void()> click) {
    auto button = lum_make<LUMButtonView>();
    button->set_name(name);
    button->type = button_type::toggle;
    button->use_overlay = false;
    button->render_status_block = [render = std::move(render)](LUMButtonView& b, LUMView&, button_status status) {
        render(b, status);
    };
    button->click_block = [click = std::move(click)](LUMButtonView&) { click(); };
    parent.add_sub_view(button);
    return button;
}

// The pressed colour of the dot and the star: hue 340°, full saturation and brightness.
layers::Color pressed_color() { return layers::Color::rgb(1.0, 0.0, 1.0 / 3.0); }

}  // namespace

LUMMessageTableCellView::~LUMMessageTableCellView() {
    if (icon_token_) NotificationCenter::default_center().remove_observer(icon_token_);
}

void LUMMessageTableCellView::initialize() {
    LUMCellView::initialize();
    // A fetch that stored a sender's picture: rows of that sender show it; without an address (Reset Icons) every
    // row asks again.
    std::weak_ptr<LUMMessageTableCellView> weak_row =
        std::static_pointer_cast<LUMMessageTableCellView>(shared_from_this());
    icon_token_ = NotificationCenter::default_center().add_observer(
        "icon_downloaded_noty",
        [weak = weak_row](const Notification& note) {
            auto it = note.user_info.find("mail");
            const auto* mail = it != note.user_info.end() ? std::get_if<std::string>(&it->second) : nullptr;
            if (auto self = weak.lock()) self->reload_avatar(mail ? std::optional<std::string>(*mail) : std::nullopt);
        },
        nullptr, true);
    auto& colors = CVTColorManager::shared();
    img_view = lum_make<LUMImageView>();
    img_view->set_name("img_view");
    img_view->set_corner_radius(16);
    img_view->set_border_width(1);
    img_view->set_border_color(colors.folder_background.layer_color());
    // What shows until the avatar manager answers.
    img_view->set_background_color(colors.lightGray.layer_color().with_alpha(0.3));
    img_view->set_hidden(true);
    add_sub_view(img_view);
    filino_view = lum_make<LUMView>();
    filino_view->set_name("filino_view");
    filino_view->set_background_color(colors.lightGray.layer_color().with_alpha(0.2));
    add_sub_view(filino_view);
    date_label = make_row_label(*this, "date_label", 13);
    date_label->text_layer->set_alignment_mode(layers::TextAlignment::right);
    set_color(*date_label, colors.accent_text);
    from_label = make_row_label(*this, "from_label", 13);
    set_color(*from_label, colors.subjectUnselected);
    thread_border = make_row_label(*this, "thread_border", 11);
    thread_border->set_corner_radius(5);
    thread_border->set_border_width(1);
    thread_border->set_border_color(colors.subject.layer_color());
    thread_border->set_hidden(true);
    thread_label = make_row_label(*thread_border, "thread_label", 11);
    thread_label->text_layer->set_alignment_mode(layers::TextAlignment::center);
    set_color(*thread_label, colors.subject);
    subject_label = make_row_label(*this, "subject_label", 19);
    set_color(*subject_label, colors.subject);
    detail_label = make_row_label(*this, "detail_label", 12);
    detail_label->text_layer->set_wrapped(true);
    set_color(*detail_label, colors.subjectUnselected);
    attachment_view = lum_make<LUMDarkModeImageView>();
    attachment_view->set_name("attachment_view");
    attachment_view->image = clip_image(0.35);
    attachment_view->darkmode_image = clip_image(1.0);
    attachment_view->set_opacity(0.8);
    attachment_view->set_hidden(true);
    add_sub_view(attachment_view);
    attachment_view->dark_mode_changed();
    // The view kit holds a pressed button until the release, and the row may go in between: weakly held.
    std::weak_ptr<LUMMessageTableCellView> weak = std::static_pointer_cast<LUMMessageTableCellView>(shared_from_this());
    unread_view = make_toggle(
        *this, "unread_view",
        [](LUMButtonView& dot, button_status status) {
            auto& accent = CVTColorManager::shared().accent;
            dot.base->set_background_color(status == button_status::on      ? std::optional(accent.layer_color())
                                           : status == button_status::mixed ? std::optional(pressed_color())
                                                                            : std::nullopt);
        },
        [weak] {
            if (auto row = weak.lock()) row->toggle_unread();
        });
    unread_view->base->set_corner_radius(5);
    starred_view = make_toggle(
        *this, "starred_view",
        [](LUMButtonView& star, button_status status) {
            auto& label = star.get_label();
            label->text_layer->set_string(status == button_status::off ? "" : "★");
            label->custom_color = true;
            label->text_layer->set_foreground_color(status == button_status::mixed
                                                        ? pressed_color()
                                                        : CVTColorManager::shared().accent.layer_color());
        },
        [weak] {
            if (auto row = weak.lock()) row->toggle_star();
        });
    section_view = lum_make<LUMImageView>();
    section_view->set_name("section_view");
    section_view->set_contents(grab_handler_image());
    section_view->set_hidden(true);
    add_sub_view(section_view);
    selection_view = lum_make<LUMView>();
    selection_view->set_name("selection");
    add_sub_view(selection_view);
    // The tint covers the row, but a press on the dot or the star must reach them.
    unread_view->set_z_position(1);
    starred_view->set_z_position(1);
}

void LUMMessageTableCellView::set_frame(const layers::Rect& frame) {
    LUMCellView::set_frame(frame);
    if (!date_label) return;
    layout_fields(frame.size.width);
    // The subject line's texts follow the row's thread, read when it was filled; a new frame only moves them.
    if (record_of_row<CVTThreadSort>(object)) place_subject_line();
}

void LUMMessageTableCellView::layout_fields(double width) {
    layers::ScopedTransaction quiet(true);
    const double height = frame().size.height;
    filino_view->set_frame({0, height - 1, width, 1});
    double date_width = std::ceil(date_label->text_layer->preferred_size().width);
    date_label->set_frame({std::max(0.0, width - 20 - date_width), 15, date_width, 15});
    from_label->set_frame({text_x_, 15, std::max(0.0, date_label->frame().origin.x - 5 - text_x_), 20});
    img_view->set_frame({28, 14, 32, 32});
    detail_label->set_frame({text_x, 53, std::max(0.0, width - text_x - 24), std::max(0.0, height - 53 - 15)});
    unread_view->set_frame({7, 37, 10, 10});
    starred_view->set_frame({5, 14, 16, 18});
    section_view->set_frame({width - 36, height - 1 - 36, 36, 36});
    selection_view->set_frame({0, 0, width, height});
}

void LUMMessageTableCellView::set_object(LUMRowObjectPtr value) {
    LUMCellView::set_object(std::move(value));
    object_changed();
}

LUMAccessibleInfo LUMMessageTableCellView::accessible_info() const {
    LUMAccessibleInfo info;
    info.role = GTK_ACCESSIBLE_ROLE_LIST_ITEM;
    std::string label;
    auto add = [&label](const std::string& part) {
        if (part.empty()) return;
        if (!label.empty()) label += ", ";
        label += part;
    };
    add(from_label->get_text().value_or(""));
    add(subject_label->get_text().value_or(""));
    add(date_label->get_text().value_or(""));
    if (shown_count_ >= 2) add(format_text(_("%s messages"), std::to_string(shown_count_)));
    if (attachment_view && !attachment_view->hidden()) add(_("attachment"));
    if (unread_view->status == button_status::on) add(_("unread"));
    if (starred_view->status == button_status::on) add(_("starred"));
    info.label = std::move(label);
    info.selected = selected;
    info.current = is_current_row();
    return info;
}

void LUMMessageTableCellView::set_selected(bool value) {
    LUMCellView::set_selected(value);
    selection_view->set_background_color(CVTColorManager::shared().accent.with_alpha(value ? 0.1 : 0).layer_color());
}

void LUMMessageTableCellView::set_swipe_background(bool swiping) {
    // Clear at rest: the pane's own background shows through, which is not white on this desktop.
    layers::ScopedTransaction quiet(true);
    if (!swiping) {
        set_background_color(std::nullopt);
    } else {
        set_background_color(is_dark_mode() ? CVTColorManager::shared().folder_background.layer_color()
                                            : layers::Color::white(1));
    }
}

void LUMMessageTableCellView::refresh_row() {
    // A thread that is gone keeps its last look until its row is taken away.
    auto fresh = current_record_row<CVTThreadSort>(object);
    if (fresh && !shows(*record_of_row<CVTThreadSort>(fresh))) set_cell_object(*this, std::move(fresh));
    // The neighbours change without this row's own record changing.
    update_day_handle();
}

bool LUMMessageTableCellView::shows(const CVTThreadSort& sort) const {
    // A commit gives the main context new copies of the records it changed, and the thread's ordering code
    // touches its sort rows whenever the thread changes: the same copies mean the row already shows all of it.
    // The list refills every visible row after each change of the list, so this keeps a change to one row
    // from filling them all again.
    auto shown = record_of_row<CVTThreadSort>(object);
    if (shown.get() != &sort || !message) return false;
    auto current = sort.message();
    return current == message && current->from() == shown_from_ && sort.thread() == shown_thread_;
}

void LUMMessageTableCellView::update_day_handle() {
    auto list = cell_delegatex.lock();
    auto sort = record_of_row<CVTThreadSort>(object);
    std::shared_ptr<CVTThreadSort> above;
    if (list && sort && list->list_is_inbox() && !list->list_is_searching()) above = list->previous_thread_sort(*this);
    if (!above) {
        set_day_handle(0);
        return;
    }
    auto below = list->next_thread_sort(*this);
    const std::int32_t a = above->day(), b = below ? below->day() : 0, c = sort->day();
    set_day_handle(a == c && b != c ? a : 0);
}

void LUMMessageTableCellView::set_day_handle(std::int32_t day) {
    is_section = day != 0;
    if (section_view->hidden() == !is_section) return;
    layers::ScopedTransaction quiet(true);
    section_view->set_background_color(std::nullopt);
    section_view->set_hidden(!is_section);
}

bool LUMMessageTableCellView::starts_bulk_drag(const LUMEvent* event) const {
    if (!is_section || !event) return false;
    auto view = row_view.lock();
    if (!view || view->row == 0) return false;
    const layers::Layer* top = section_view.get();
    while (top->superlayer()) top = top->superlayer();
    layers::Point p = section_view->convert_point_from(event->ns_event.location, top);
    return p.x >= 0 && p.y >= 0;
}

void LUMMessageTableCellView::object_changed() {
    auto sort = record_of_row<CVTThreadSort>(object);
    if (!sort || !sort->thread() || !sort->message()) return;
    message = sort->message();
    shown_from_ = message->from();
    shown_thread_ = sort->thread();
    layers::ScopedTransaction quiet(true);
    show_avatar();
    from_label->text_layer->set_string(sender_text(*message));
    auto date = message->date();
    date_label->text_layer->set_string(date ? CVTDateUtility::list_date_string(*date) : std::string());
    detail_label->text_layer->set_string(prefix(message->snippet(), 120));
    unread_view->status = message->unread() >= 1 ? button_status::on : button_status::off;
    unread_view->render_status(unread_view->status);
    starred_view->status = message->starred() >= 1 ? button_status::on : button_status::off;
    starred_view->render_status(starred_view->status);
    layout_fields(frame().size.width);
    show_subject_line(*sort);
    update_day_handle();
}

void LUMMessageTableCellView::show_subject_line(const CVTThreadSort& sort) {
    auto thread = sort.thread();
    if (!thread || !message) return;
    shown_count_ = CVTThreadUtility::messages_for_folder(*thread, CVTAccountManager::shared()->my_selected_folder).size();
    if (shown_count_ >= 2) thread_label->text_layer->set_string(std::to_string(shown_count_));
    std::string text = prefix(message->subject(), 50);
    if (text.empty()) text = _("This message has no subject");
    if (std::dynamic_pointer_cast<CVTLocalMessage>(message)) {
        text = format_text("[Local Draft] %s", text);
    } else if (CVTThreadUtility::threads_any_in_drafts({thread})) {
        text = format_text("[Draft] %s", text);
    }
    subject_label->text_layer->set_string(text);
    place_subject_line();
}

void LUMMessageTableCellView::place_subject_line() {
    if (!message) return;
    double right = (superlayer() ? superlayer()->bounds().size.width : 350) - 20;
    thread_border->set_hidden(shown_count_ < 2);
    if (shown_count_ >= 2) {
        thread_border->set_frame({right - 15, 34, 15, 15});
        thread_label->set_frame({0, 0, 15, 15});
        right -= 15;
    }
    const bool clip = message->attachmentExternalCount() >= 1;
    double width = std::max(0.0, right - text_x_ - 5 - (clip ? 25 : 0));
    width = std::min(width, std::ceil(subject_label->text_layer->preferred_size().width));
    subject_label->set_frame({text_x_, 30, width, 25});
    attachment_view->set_hidden(!clip);
    if (clip) attachment_view->set_frame({text_x_ + width + 5, 32, 20, 20});
}

bool LUMMessageTableCellView::show_icons() {
    auto value = CVTPreferenceData::shared().get_value("pref_show_icons");
    const long long* number = value ? std::get_if<long long>(&*value) : nullptr;
    return number && *number == 1;
}

void LUMMessageTableCellView::show_avatar() {
    const bool shown = show_icons();
    text_x_ = shown ? text_x_with_avatar : text_x;
    icon_fetched = false;
    img_view->set_hidden(!shown);
    auto from = message->from();
    auto mail = from ? from->mail() : std::nullopt;
    // Another sender's avatar goes at once; the same sender's stays until the answer, so a refill never blinks.
    if (!shown || !mail || mail != avatar_mail_) {
        img_view->set_contents(nullptr);
        avatar_mail_.reset();
    }
    if (!shown) return;
    if (auto list = cell_delegatex.lock()) list->avatar_pending();
    ask_avatar();
}

void LUMMessageTableCellView::reload_avatar(const std::optional<std::string>& mail) {
    if (!message || !show_icons()) return;
    auto from = message->from();
    if (!from || (mail && from->mail() != *mail)) return;
    ask_avatar();
}

void LUMMessageTableCellView::ask_avatar() {
    auto from = message->from();
    auto& load = CVTMainWindowHooks::shared().load_message_icon;
    // Without an avatar source no answer will ever come: the empty avatar is final.
    if (!load || !from) {
        icon_fetched = true;
        return;
    }
    std::weak_ptr<LUMMessageTableCellView> weak = std::static_pointer_cast<LUMMessageTableCellView>(shared_from_this());
    load(message, false, false, [weak, asked = message](std::shared_ptr<layers::Image> picture, bool final) {
        main_queue::run_or_async([weak, asked, picture = std::move(picture), final] {
            if (auto self = weak.lock()) self->apply_avatar_image(asked, picture, final);
        });
    });
}

void LUMMessageTableCellView::apply_avatar_image(const std::shared_ptr<CVTMessage>& asked,
                                                 std::shared_ptr<layers::Image> picture, bool final) {
    if (asked != message || !show_icons()) return;
    auto from = asked->from();
    layers::ScopedTransaction quiet(true);
    img_view->set_contents(picture);
    avatar_mail_ = picture && from ? from->mail() : std::nullopt;
    icon_fetched = final;
    if (auto list = cell_delegatex.lock(); list && !final) list->avatar_pending();
}

void LUMMessageTableCellView::toggle_unread() {
    auto sort = record_of_row<CVTThreadSort>(object);
    auto thread = sort ? sort->thread() : nullptr;
    if (!thread || !sort->message()) return;
    // Acts only while the message and its thread agree on being unread; a row caught mid-change waits.
    const bool unread = sort->message()->unread() == 1;
    if (CVTThreadUtility::threads_any_unread({thread}) != unread) return;
    CVTActionArguments arguments;
    arguments.threads = std::vector{thread};
    CVTActionManager::shared().run_action(unread ? cvt_action_type::mark_as_read : cvt_action_type::mark_as_unread,
                                          std::move(arguments));
}

void LUMMessageTableCellView::toggle_star() {
    auto sort = record_of_row<CVTThreadSort>(object);
    auto thread = sort ? sort->thread() : nullptr;
    if (!thread || !sort->message()) return;
    CVTActionArguments arguments;
    arguments.threads = std::vector{thread};
    CVTActionManager::shared().run_action(
        sort->message()->starred() == 1 ? cvt_action_type::mark_as_unstarred : cvt_action_type::mark_as_starred,
        std::move(arguments));
}

}  // namespace vantor
