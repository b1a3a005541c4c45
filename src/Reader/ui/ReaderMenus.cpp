// The reader's context menus: a message's and an address's, rebuilt for each right click from the action
// presentation and run through the action manager.
#include <algorithm>

#include "Actions/Utility/CVTActionUtility.h"
#include "Actions/Vocabulary/CVTRunActionInfo.h"
#include "CVTDetailFullWebViewController.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Platform/Web/PageView.h"
#include "Reader/View/ReaderPageCommand.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"

namespace vantor {

// Runs once per controller; later menus reuse the group. Both actions take the raw action type as
// a string and differ only in which remembered target they act on. They hold the controller
// weakly, because it owns the group and a strong hold would keep both alive for good.
void CVTDetailFullWebViewController::install_menu_actions() {
    if (menu_actions_) return;
    menu_actions_ = Gio::SimpleActionGroup::create();
    std::weak_ptr<CVTDetailFullWebViewController> weak = weak_from_this();
    for (bool on_address : {false, true}) {
        auto action = Gio::SimpleAction::create(on_address ? "address-action" : "message-action",
                                                Glib::VariantType("s"));
        action->signal_activate().connect([weak, on_address](const Glib::VariantBase& target) {
            auto self = weak.lock();
            if (!self || !target.is_of_type(Glib::VariantType("s"))) return;
            // A string that names no known action type gives nothing here, and the click is
            // ignored.
            auto type = action_type_from_raw(
                Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(target).get().raw());
            if (type) self->run_menu_action(*type, on_address);
        });
        menu_actions_->add_action(action);
    }
    // The prefix has to match the "reader.message-action" and "reader.address-action" names the
    // menus are built with; otherwise their items would find no action.
    root_.insert_action_group("reader", menu_actions_);
}

void CVTDetailFullWebViewController::pop_up_menu(GMenu* menu, double x, double y) {
    if (!web_view_) return;
    install_menu_actions();
    if (!menu_) {
        menu_ = std::make_unique<Gtk::PopoverMenu>();
        menu_->set_parent(web_view_->widget());
        menu_->set_has_arrow(false);
    }
    // The true takes a reference of its own: the callers pass a pointer out of a temporary that is
    // gone after this call.
    menu_->set_menu_model(Glib::wrap(G_MENU_MODEL(menu), true));
    auto& view = web_view_->widget();
    // Keeps the point inside the view: at a width of 800, an x of 950 becomes 799 and -5 becomes
    // 0. The inner max keeps the upper bound from being -1 in a view without a size, since
    // std::clamp needs ordered bounds.
    int px = int(std::clamp(x, 0.0, double(std::max(view.get_width() - 1, 0))));
    int py = int(std::clamp(y, 0.0, double(std::max(view.get_height() - 1, 0))));
    menu_->set_pointing_to(Gdk::Rectangle(px, py, 1, 1));
    menu_->popup();
}

bool CVTDetailFullWebViewController::show_message_menu(const std::string& page_id, double x, double y) {
    auto message = message_with_page_id(page_id);
    if (!message || !web_view_) return false;
    std::vector<CVTActionMenuItem> items;
    for (const auto& info : CVTActionUtility::message_menu_infos(message)) items.push_back({info, message});
    if (items.empty()) return false;
    // Remembered before the menu shows, because a chosen item brings back only its action type.
    // The false returns above leave the previous target as it was.
    menu_message_ = message;
    pop_up_menu(CVTActionUtility::gmenu(items, "reader.message-action").get(), x, y);
    return true;
}

bool CVTDetailFullWebViewController::show_address_menu(const std::string& page_id, double x, double y) {
    if (!web_view_) return false;
    auto zguid = record_form(page_id);
    std::shared_ptr<CVTAddress> found;
    // The first address with this id wins. The inner break leaves only the current message's
    // addresses, so the check after it ends the outer loop too.
    for (const auto& message : thread_messages()) {
        for (const auto& address : CVTMessageUtility::message_addresses(*message, true))
            if (address->zguid() == zguid) {
                found = address;
                break;
            }
        if (found) break;
    }
    if (!found) return false;
    std::vector<CVTActionMenuItem> items;
    for (const auto& info : CVTActionUtility::address_menu_infos()) items.push_back({info, found});
    menu_address_ = found;
    pop_up_menu(CVTActionUtility::gmenu(items, "reader.address-action").get(), x, y);
    return true;
}

// Acts on the target remembered when the menu opened, not on the current selection. An address
// action builds its info here, with the selected folder or null; a message action leaves that to
// make_action_info and does nothing if none comes back.
void CVTDetailFullWebViewController::run_menu_action(cvt_action_type type, bool on_address) {
    if (!settings_.run_action_info) return;
    if (on_address) {
        if (!menu_address_ || !menu_address_->mail()) return;
        auto info = std::make_shared<CVTRunActionInfo>(settings_.selected_folder ? settings_.selected_folder() : nullptr);
        info->action_type = type;
        info->addresses = std::vector{menu_address_};
        return settings_.run_action_info(info);
    }
    if (!menu_message_) return;
    if (auto info = make_action_info(type, {menu_message_})) settings_.run_action_info(info);
}

}  // namespace vantor
