/*
 * Keeps the sidebar's accordion in step with the enabled accounts. view_did_load() makes the
 * accordion; post_load_interface() then watches the account list and the account preferences and
 * becomes the accordion's delegate. Both signals end in reload(), for which accordion_elements()
 * supplies a fresh group per monitored account.
 */
#include "CVTFolderViewController.h"

#include "Platform/Foundation/Localization.h"
#include "ViewKit/Access/AccessibleWidget.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "LUMAccountFoldersWrapperController.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Layers/Transaction.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Queries/CVTAccountQueryUtility.h"

namespace vantor {

CVTFolderViewController::~CVTFolderViewController() {
    // This observer captures a bare this, and the monitor is shared and may outlive the
    // controller, so it has to be removed here.
    if (monitor && token_) monitor->remove_observer(token_);
    if (order_token_) NotificationCenter::default_center().remove_observer(order_token_);
}

void CVTFolderViewController::view_did_load() {
    LUMNSViewController::view_did_load();
    accessible::set_role(*hosting_view(), GTK_ACCESSIBLE_ROLE_LIST);
    accessible::set_label(*hosting_view(), _("Folders"));
    accordion_view = lum_make<LUMAccordionView>();
    accordion_view->set_name("accordion_view");
    {
        layers::ScopedTransaction quiet(true);
        accordion_view->set_frame(my_host_layer->bounds());
    }
    accordion_view->set_autoresizing_mask(layers::autoresize_width_sizable | layers::autoresize_height_sizable);
    my_host_layer->add_sub_view(accordion_view);
}

void CVTFolderViewController::post_load_interface() {
    // The accordion is made in view_did_load(), so the view is asked for before accordion_view is
    // used below.
    view();
    auto store = os::ObjectStore::default_store();
    // A second call adds no second pair of observers, but still sets the delegate and reloads.
    if (store && !monitor) {
        AccountFilter filter;
        filter.unified = unified_account::included;
        filter.state = account_state::enabled;
        filter.aliases = account_aliases::excluded;
        monitor = store->monitor_list<CVTAccount>(CVTAccountQueryUtility::accounts_query(filter));
        // An account that comes, goes or moves rebuilds the groups; a changed attribute alone does not.
        token_ = monitor->add_observer([this](const os::ListChange& change) {
            if (change.refetched || !change.inserted.empty() || !change.deleted.empty() || !change.moved.empty())
                reload();
        });
        // The preferences announce account changes from the store's queue: the rebuild waits for the main queue.
        std::weak_ptr<CVTFolderViewController> weak = weak_from_this();
        order_token_ = NotificationCenter::default_center().add_observer(
            CVTPreferenceData::accounts_changed,
            [weak](const Notification&) {
                if (auto self = weak.lock()) self->reload();
            },
            nullptr, true);
    }
    // The delegate comes before the reload, because the groups are obtained from it.
    accordion_view->accordion_delegatex = weak_from_this();
    if (auto* widget = hosting_view()) resync_menu->install(*widget);
    reload();
}

// Groups are not carried over: each reload makes new ones, with their own folder monitors.
void CVTFolderViewController::reload() {
    layers::ScopedTransaction quiet(true);
    accordion_view->reload_elements();
    accordion_view->layout_elements();
}

void CVTFolderViewController::appearance_changed() {
    LUMNSViewController::appearance_changed();
    if (!my_host_layer) return;
    // In dark mode the layer has no colour of its own; otherwise it is a white of 0.98.
    my_host_layer->set_background_color(dark_mode ? std::nullopt : std::optional(layers::Color::white(0.98)));
}

std::vector<LUMAccordionElementPtr> CVTFolderViewController::accordion_elements() {
    std::vector<LUMAccordionElementPtr> groups;
    if (!monitor) return groups;
    for (auto& account : monitor->objects()) {
        auto group = LUMAccountFoldersWrapperController::make(account);
        // All groups share the one menu whose actions are on the hosting widget. They reach it
        // through a weak reference, so this controller keeps it alive.
        group->resync_menu = resync_menu;
        groups.push_back(group);
    }
    return groups;
}

bool CVTFolderViewController::is_selected_account_element(const LUMAccordionElementProtocol& element) {
    auto* group = dynamic_cast<const LUMAccountFoldersWrapperController*>(&element);
    if (!group) return false;
    auto selected = CVTAccountManager::shared()->my_selected_account;
    // Accounts are compared by mail, not by object, so two instances of one account match. Two
    // absent mails also compare equal.
    auto mine = group->account ? group->account->mail() : std::nullopt;
    auto theirs = selected ? selected->mail() : std::nullopt;
    return mine == theirs;
}

}  // namespace vantor
