/*
 * Draws the composer's From button and turns a pick from its account menu into a new sender for
 * the message. A pick travels from the menu action through change_account to set_current_account,
 * which updates button and message and asks the delegate to swap the signature; signature_swapped
 * then either rolls the choice back or tells the delegate to go on. A monitor of the enabled
 * accounts feeds the menu and the choice shown, so a change in that list can also change the
 * sender. Menu places are indexes into menu_accounts_, so they mean something only against the
 * menu built last.
 */
#include "CVTComposerSenderPopUpBtnViewController.h"

#include "ViewKit/Access/AccessibleWidget.h"
#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Core/Singletons/Log.h"
#include "Platform/Layers/PngImage.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Queries/CVTAccountQueryUtility.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

// A null account and one without a mail both give an empty string, which refresh_button shows as
// "Unknown" and sender_menu leaves out.
std::string mail_of(const std::shared_ptr<CVTAccount>& account) { return account ? account->mail().value_or("") : std::string(); }

// A CVTError from the constructor is logged and becomes null, so the caller must test the result
// before touching the message.
std::shared_ptr<CVTComposerRenderSender> render_sender(const CVTAccount& account) {
    try {
        return std::make_shared<CVTComposerRenderSender>(account);
    } catch (const CVTError& error) {
        log_error("set_current_account " + error.text());
        return nullptr;
    }
}

}  // namespace

// --- the button ---

const std::shared_ptr<LUMLabelView>& LUMComposerAccountButtonView::account_composer_label() {
    if (!label_) {
        label_ = lum_make<LUMLabelView>();
        label_->set_name("account_label");
        label_->set_frame(base->bounds());
        label_->set_contents_scale(2.0);
        label_->text_layer->set_font_name("");
        label_->text_layer->set_font_size(13);
        label_->text_layer->set_truncation_mode(layers::TextTruncation::end);
    }
    return label_;
}

const std::shared_ptr<LUMImageView>& LUMComposerAccountButtonView::account_composer_image_view() {
    if (!image_view_) {
        image_view_ = lum_make<LUMImageView>();
        image_view_->set_name("image_view");
        // Half of the 24 by 24 size set in setup_layers, which makes the picture a circle.
        image_view_->set_corner_radius(12);
        image_view_->set_border_color(layers::Color::rgb(0, 0, 0, 0.2));
        image_view_->set_border_width(1);
    }
    return image_view_;
}

LUMAccessibleInfo LUMComposerAccountButtonView::accessible_info() const {
    LUMAccessibleInfo info = LUMPopUpButtonView::accessible_info();
    // Reads label_ directly because this const method can't call the accessor that creates it;
    // until the label exists the text after "From:" is empty.
    info.label = format_text(_("From: %s"), label_ ? label_->get_text().value_or("") : std::string());
    return info;
}

void LUMComposerAccountButtonView::setup_layers() {
    LUMPopUpButtonView::setup_layers();
    set_name("composer_account_button");
    const auto& image = account_composer_image_view();
    add_sub_view(image);
    // The picture runs from 20 to 44, which leaves a gap of 11 before the label at 55. Both are
    // placed against the superlayer, so the label doesn't move when the picture is hidden.
    image->constrain_min_x_to_superlayer(20);
    image->constrain_width_to_superlayer(24, 0);
    image->constrain_height_to_superlayer(24, 0);
    image->constrain_min_y_to_superlayer(std::nullopt, 0);
    const auto& label = account_composer_label();
    add_sub_view(label);
    label->refresh_scale_and_appearance();
    label->constrain_min_x_to_superlayer(55);
    label->constrain_max_x_to_superlayer(5);
    label->constrain_height_to_superlayer(20, 0);
    label->constrain_min_y_to_superlayer(std::nullopt, 4);
}

// --- the controller ---

CVTComposerSenderPopUpBtnViewController::CVTComposerSenderPopUpBtnViewController() {
    // Its state is the current sender's place in the menu, which marks that item.
    auto change = Gio::SimpleAction::create("change-account", Glib::VariantType("i"), Glib::Variant<int>::create(-1));
    // The handler holds a bare this, which is why the destructor takes the action out of the
    // group.
    change->signal_activate().connect([this](const Glib::VariantBase& parameter) {
        change_account(Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(parameter).get());
    });
    actions_->add_action(change);
}

// The widget may keep the group a little longer: its action must not reach this controller then.
CVTComposerSenderPopUpBtnViewController::~CVTComposerSenderPopUpBtnViewController() {
    actions_->remove_action("change-account");
    // The observer captures this too and the monitor may be shared, so it has to be gone before
    // the controller is.
    if (monitor_ && monitor_token_) monitor_->remove_observer(monitor_token_);
}

const std::shared_ptr<LUMComposerAccountButtonView>& CVTComposerSenderPopUpBtnViewController::composer_account_drop_btn() {
    if (!button_) button_ = lum_make<LUMComposerAccountButtonView>();
    return button_;
}

// Null while there is no default store. That result isn't kept, so a later call tries again, and
// callers must test for it.
const std::shared_ptr<os::ListMonitor<CVTAccount>>& CVTComposerSenderPopUpBtnViewController::monitor() {
    if (!monitor_) {
        if (auto store = os::ObjectStore::default_store()) {
            monitor_ = store->monitor_list<CVTAccount>(CVTAccountQueryUtility::accounts_query({.state = account_state::enabled}));
        }
    }
    return monitor_;
}

void CVTComposerSenderPopUpBtnViewController::view_did_load() {
    LUMNSViewController::view_did_load();
    accessible::set_label(*hosting_view(), _("From"));
    setup_button();
}

void CVTComposerSenderPopUpBtnViewController::setup_button() {
    // The group name is the prefix of "sender.change-account" in sender_menu; the two must change
    // together.
    view().insert_action_group("sender", actions_);
    const auto& button = composer_account_drop_btn();
    my_host_layer->add_sub_view(button);
    button->constrain_fill_superlayer();
    refresh_button();
}

void CVTComposerSenderPopUpBtnViewController::refresh_button() {
    auto mail = mail_of(current_account);
    const auto& button = composer_account_drop_btn();
    button->account_composer_label()->text_layer->set_string(mail.empty() ? std::string(_("Unknown")) : mail);
    // The account's stored picture (an alias shows its owner's); none without one.
    auto avatar = CVTAccountUtility::account_avatar(current_account.get());
    // No avatar and a picture that gives no image both end as null, which clears the old contents
    // and hides the view.
    auto picture = avatar ? png_image(avatar->data) : nullptr;
    button->account_composer_image_view()->set_contents(picture);
    button->account_composer_image_view()->set_hidden(!picture);
}

void CVTComposerSenderPopUpBtnViewController::set_composer_message(std::shared_ptr<CVTComposerMessageProtocol> message) {
    composer_message = std::move(message);
    const auto& list = monitor();
    // The token keeps a second message from registering a second observer.
    if (list && !monitor_token_) {
        monitor_token_ = list->add_observer([this](const os::ListChange& change) {
            if (!change.empty()) check_current_account();
        });
    }
    // weak_from_this needs an owning shared_ptr, so this can't move into the constructor.
    composer_account_drop_btn()->popupbtn_delegatex = weak_from_this();
    std::string sender_mail =
        composer_message && composer_message->sender && composer_message->sender->account_shadow ? composer_message->sender->account_shadow->mail : "";
    std::shared_ptr<CVTAccount> shown;
    if (list) {
        auto accounts = list->objects();
        for (const auto& account : accounts) {
            if (account->mail().value_or("") == sender_mail) {
                shown = account;
                break;
            }
        }
        // A sender that isn't among the enabled accounts falls back to the first one. That goes
        // through set_current_account like a user's pick, so it can replace the message's sender
        // and mark it modified.
        if (!shown && !accounts.empty()) shown = accounts.front();
    }
    set_current_account(shown);
}

void CVTComposerSenderPopUpBtnViewController::set_current_account(const std::shared_ptr<CVTAccount>& account) {
    if (!account || account == current_account) return;
    if (current_account && mail_of(account) == mail_of(current_account)) return;
    auto previous = current_account;
    current_account = account;
    refresh_button();
    if (!composer_message) return;
    auto sender = render_sender(*account);
    if (!sender) return;
    const auto& was = composer_message->sender;
    // The message already has this sender, as when a draft is first shown: the button is set, but
    // the message isn't marked modified and no signature is swapped.
    if (was && was->account_shadow && was->account_shadow->zguid == sender->account_shadow->zguid) return;
    // A copy is needed because `was` is a reference to the field overwritten on the next line.
    auto previous_sender = composer_message->sender;
    composer_message->sender = sender;
    composer_message->set_modified(true);
    auto delegate = composer_sender_pop_up_delegatex.lock();
    if (!delegate) return;
    // The answer may come after the controller is gone, hence the weak pointer. Old and new values
    // travel along so that signature_swapped can undo exactly this change.
    delegate->change_sender_signature(
        account, [weak = weak_from_this(), account, previous, sender, previous_sender](std::optional<CVTError> error) {
            if (auto alive = weak.lock()) alive->signature_swapped(account, previous, sender, previous_sender, error);
        });
}

void CVTComposerSenderPopUpBtnViewController::signature_swapped(const std::shared_ptr<CVTAccount>& account,
                                                                const std::shared_ptr<CVTAccount>& previous,
                                                                const std::shared_ptr<CVTComposerRenderSender>& sender,
                                                                const std::shared_ptr<CVTComposerRenderSender>& previous_sender,
                                                                const std::optional<CVTError>& error) {
    if (error) {
        // The signature and the draft stay the old sender's: so does the choice, unless another came since.
        log_error("change_sender_signature " + error->text());
        // Compared by pointer to recognise this very change. If B was picked and then C before B
        // failed, the message holds C's sender and C stays.
        if (composer_message && composer_message->sender == sender) composer_message->sender = previous_sender;
        // The account list may have handed the button a newer copy of the same record meanwhile.
        if (current_account && current_account->object_id() == account->object_id()) {
            // Assigned directly, since set_current_account would ask for another signature swap.
            current_account = previous;
            refresh_button();
        }
        return;
    }
    if (auto delegate = composer_sender_pop_up_delegatex.lock()) delegate->editor_did_change_sender(account);
}

Glib::RefPtr<Gio::MenuModel> CVTComposerSenderPopUpBtnViewController::sender_menu() {
    auto menu = Gio::Menu::create();
    // Targets index this list and not the monitor's, because accounts without a mail are skipped:
    // for A, one without mail, and C, C gets place 1 although it is third in the monitor. Keeping
    // the accounts here also lets a pick mean what the menu showed if the monitor's list changes
    // meanwhile.
    menu_accounts_.clear();
    int marked = -1;
    auto current = mail_of(current_account);
    for (const auto& account : monitor() ? monitor()->objects() : std::vector<std::shared_ptr<CVTAccount>>{}) {
        auto mail = mail_of(account);
        if (mail.empty()) continue;
        int place = static_cast<int>(menu_accounts_.size());
        if (mail == current) marked = place;
        auto item = Gio::MenuItem::create(mail, "");
        item->set_action_and_target("sender.change-account", Glib::Variant<int>::create(place));
        menu->append_item(item);
        menu_accounts_.push_back(account);
    }
    // A state of -1 equals no item's target, so nothing is marked when the current sender isn't in
    // the menu.
    if (auto change = std::dynamic_pointer_cast<Gio::SimpleAction>(actions_->lookup_action("change-account")))
        change->set_state(Glib::Variant<int>::create(marked));
    return menu;
}

void CVTComposerSenderPopUpBtnViewController::change_account(int index) {
    // With two accounts, 0 and 1 are accepted; -1, 2 and beyond are ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= menu_accounts_.size()) return;
    set_current_account(menu_accounts_[static_cast<std::size_t>(index)]);
}

void CVTComposerSenderPopUpBtnViewController::check_current_account() {
    if (!monitor()) return;
    auto accounts = monitor()->objects();
    for (const auto& account : accounts) {
        // Matched by object id, since the list may hold a newer object for the same record. With
        // no current account nothing matches and the first account is taken below.
        if (!current_account || account->object_id() != current_account->object_id()) continue;
        // Still listed: its record as it reads now (a new picture shows at once).
        current_account = account;
        return refresh_button();
    }
    // The current account left the list, for instance because it was disabled, so the first
    // remaining one takes over with the full sender change. An empty list leaves the current
    // choice standing.
    if (!accounts.empty()) set_current_account(accounts.front());
}

}  // namespace vantor
