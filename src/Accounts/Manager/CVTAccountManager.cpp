/*
 * Holds the current selection of account, folder and threads, and starts the operations that
 * change accounts. Each selection method updates the fields first and then tells the listeners, so
 * they see the new state. Selecting an account normally goes on to its inbox through
 * select_folder(). Account changes are put on one account queue and report back through the
 * caller's completion. Account lists are read from a store monitor that is rebuilt when the
 * default store changes.
 */
#include "CVTAccountManager.h"

#include <algorithm>

#include "Accounts/AddAccount/CVTAddAccountOperation.h"
#include "Accounts/Operations/CVTEnableAccountOperation.h"
#include "Accounts/Operations/CVTRemoveAccountOperation.h"
#include "Accounts/Operations/CVTUpdateAccountDataOperation.h"
#include "Accounts/Push/CVTPushOperations.h"
#include "Accounts/Services/CVTAccountsHooks.h"
#include "Accounts/SignIn/CVTSignInHolder.h"
#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTThread.h"
#include "Store/Shadows/CVTAccountShadow.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

namespace {
// Hands the operation's error to the caller's completion when it finishes.
void complete_with_error(const CVTBaseOperation::Ptr& op, CVTAccountManagerProtocol::Completion completion) {
    // Has to be set before the operation is queued, or it could finish without the completion
    // being told. Success gives the completion an empty error; an empty completion is allowed.
    op->end_block = [completion = std::move(completion)](const CVTBaseOperation::Ptr& finished) {
        if (completion) completion(finished ? finished->error() : std::nullopt);
    };
}
}  // namespace

std::shared_ptr<CVTAccountManager> CVTAccountManager::shared() {
    return shared_object_ptr<CVTAccountManager>();
}

CVTAccountManager::CVTAccountManager() = default;

// Passes the whole selection with the event, whichever part changed.
void CVTAccountManager::tell(account_manager_event event, bool animated) {
    multi_delegate.invoke([&](CVTAccountManagerEventProtocol& listener) {
        listener.account_manager_did_change(my_selected_account, my_selected_folder, my_selected_threads, event,
                                            animated);
    });
}

void CVTAccountManager::select_account(const std::shared_ptr<CVTAccount>& account, bool animated) {
    if (!account) {
        // Nothing selected means no account either: a kept account would leave its threads' query half open.
        my_selected_account.reset();
        // All three fields are cleared before the first event, so a listener reacting to the
        // folder event does not find the old account. Only the account event uses the caller's
        // animation.
        my_selected_folder.reset();
        my_selected_threads.clear();
        tell(account_manager_event::folder, false);
        tell(account_manager_event::account, animated);
        return;
    }
    // By store id: a commit hands the main context new copies of the records it changed.
    auto same = [&](const std::shared_ptr<CVTAccount>& other) { return other && other->object_id() == account->object_id(); };
    // The same account alone is not enough to stop here. If no folder of it is selected, for
    // example because its inbox was missing earlier, the call goes on and looks for the inbox
    // again.
    if (same(my_selected_account) && my_selected_folder && same(my_selected_folder->account())) return;
    my_selected_account = account;
    my_selected_threads.clear();
    if (account->mail()) save_last_account(account);

    std::shared_ptr<CVTFolder> inbox;
    // A missing store or a failed fetch is logged and treated like an account without an inbox:
    // the account stays selected and listeners get the account event.
    try {
        auto store = os::ObjectStore::default_store();
        if (!store) throw os::StoreError(os::StoreError::closed, "no store");
        inbox = store->main_context().fetch_one<CVTFolder>(os::fetch_of<CVTFolder>().where(
            CVTFolder::k_account == account->object_id() && CVTFolder::k_folderType == folder_type::inbox));
    } catch (const std::exception& error) {
        log_error(std::string("select_account ") + error.what());
    }
    // With an inbox the change is announced by select_folder() as a folder event, which carries
    // the new account as well. Returning here avoids a second event.
    if (inbox) {
        select_folder(inbox, false);
        return;
    }
    tell(account_manager_event::account, animated);
}

void CVTAccountManager::select_folder(const std::shared_ptr<CVTFolder>& folder, bool animated) {
    if (!folder) {
        my_selected_folder.reset();
        my_selected_threads.clear();
        tell(account_manager_event::folder, animated);
        return;
    }
    // By store id: a commit hands the main context new copies of the records it changed.
    if (my_selected_folder && folder->object_id() == my_selected_folder->object_id()) return;
    my_selected_folder = folder;
    // The account follows the folder, so picking a folder of another account switches accounts
    // too. The old threads are dropped because they belong to the previous folder.
    my_selected_account = folder->account();
    my_selected_threads.clear();
    save_last_account(my_selected_account);
    tell(account_manager_event::folder, animated);

    auto& hooks = CVTAccountsHooks::shared();
    // Both hooks are optional, so each is tested before it is called. The folder is refreshed only
    // while the cycle is active, and after the listeners have been told.
    if (hooks.cycle_active && hooks.cycle_active() && hooks.refresh_folder) hooks.refresh_folder(folder);
}

void CVTAccountManager::select_threads(const std::vector<std::shared_ptr<CVTThread>>& threads, bool animated) {
    // Order counts: threads 1, 2 against 2, 1 is a change and is announced. Two null entries count
    // as equal, while a null against a thread does not.
    if (std::ranges::equal(threads, my_selected_threads, [](const auto& a, const auto& b) {
            return a == b || (a && b && a->object_id() == b->object_id());
        })) {
        return;
    }
    my_selected_threads = threads;
    tell(account_manager_event::threads, animated);
}

// Announces the current selection again without changing it.
void CVTAccountManager::notify_selection(account_manager_event event, bool animated) { tell(event, animated); }

void CVTAccountManager::add_listener(const std::shared_ptr<CVTAccountManagerEventProtocol>& listener) {
    multi_delegate.add(listener);
}

void CVTAccountManager::remove_listener(const std::shared_ptr<CVTAccountManagerEventProtocol>& listener) {
    multi_delegate.remove(listener);
}

void CVTAccountManager::save_last_account(const std::shared_ptr<CVTAccount>& account) {
    if (!account) return;
    auto mail = account->mail();
    // An account without a mail leaves the previously saved address in place.
    if (!mail) return;
    auto& defaults = UserDefaults::standard();
    defaults.set(x_last_email, *mail);
    defaults.synchronize();
}

std::shared_ptr<os::ListMonitor<CVTAccount>> CVTAccountManager::monitor() {
    auto store = os::ObjectStore::default_store();
    if (!store) return nullptr;
    // monitor_store_ does not keep the store alive. If the old store is gone, lock() gives null,
    // which differs from the current store and forces a new monitor. Both members are set together
    // so they keep describing the same store.
    if (!monitor_ || monitor_store_.lock() != store) {
        monitor_ = store->monitor_list<CVTAccount>(os::fetch_of<CVTAccount>().order_by(CVTAccount::k_order));
        monitor_store_ = store;
    }
    return monitor_;
}

// Gives the accounts in k_order without aliases, and on request without the entry of type `all`.
// Without a store the list is empty, so callers cannot tell that from having no accounts.
std::vector<std::shared_ptr<CVTAccount>> CVTAccountManager::accounts(bool without_all) {
    std::vector<std::shared_ptr<CVTAccount>> out;
    auto list = monitor();
    if (!list) return out;
    for (auto& account : list->objects()) {
        if (account->alias() == 1) continue;
        if (without_all && account->accountType_case() == account_type::all) continue;
        out.push_back(account);
    }
    return out;
}

// Filters the result of accounts(), so aliases are left out here as well and the order is kept.
std::vector<std::shared_ptr<CVTAccount>> CVTAccountManager::enabled_accounts(bool without_all) {
    std::vector<std::shared_ptr<CVTAccount>> out;
    for (auto& account : accounts(without_all)) {
        if (account->accountState_case() == account_state::enabled) out.push_back(account);
    }
    return out;
}

// Returns the first match in k_order. An alias with this mail is skipped, so the result can be
// null although such a record exists.
std::shared_ptr<CVTAccount> CVTAccountManager::account_with_mail(const std::string& mail) {
    auto list = monitor();
    if (!list) return nullptr;
    for (auto& account : list->objects()) {
        if (account->alias() == 1) continue;
        if (CVTAccountUtility::same_mail(account->mail(), mail)) return account;
    }
    return nullptr;
}

void CVTAccountManager::add_account(const std::optional<std::string>& mail,
                                    std::shared_ptr<CVTAddAccountCreateViewControllerProtocol> add_account_controller,
                                    Completion completion) {
    // A sign-in still waiting in the browser holds the account queue: the user asking again abandons it.
    CVTSignInHolder::shared()->cancel_pending();
    auto op = make_op<CVTAddAccountOperation>();
    op->mail = mail;
    // The same holder that cancel_pending() was called on gets the new flow, so the cancel has to
    // come before this operation is queued.
    op->flow_delegate = CVTSignInHolder::shared();
    op->add_account_controller = std::move(add_account_controller);
    complete_with_error(op, std::move(completion));
    account_queue.add_operation(op);
}

void CVTAccountManager::set_needs_sign_in(const std::string& mail, bool needs) {
    // An empty mail or an unchanged state stops here, so observers are notified only about real
    // changes: setting true twice posts once.
    if (mail.empty() || needs == needs_sign_in(mail)) return;
    if (needs) {
        needing_sign_in_.insert(mail);
    } else {
        needing_sign_in_.erase(mail);
    }
    NotificationCenter::default_center().post(sign_in_changed_noty);
}

// Returns at once; the new state is only handed to the operation, and the completion tells when it
// has finished.
void CVTAccountManager::enable_account(const std::shared_ptr<CVTAccount>& account, account_state state,
                                       Completion completion) {
    auto op = make_op<CVTEnableAccountOperation>();
    op->account = account;
    op->account_statex = state;
    complete_with_error(op, std::move(completion));
    account_queue.add_operation(op);
}

void CVTAccountManager::set_account_push(const std::shared_ptr<CVTAccount>& account, push_condition push,
                                         Completion completion) {
    auto op = make_op<CVTPushAccountOperation>();
    if (account) {
        // The wanted push state is set on a snapshot, so the record itself is not changed here.
        // With a null account the operation is queued without a snapshot, and the completion still
        // gets its outcome.
        op->account_shadow = std::make_shared<CVTAccountShadow>(*account);
        op->account_shadow->push_state = push;
    }
    complete_with_error(op, std::move(completion));
    account_queue.add_operation(op);
}

// The caller must not take the account as removed when this returns, since the work waits its turn
// on the queue.
void CVTAccountManager::remove_account(const std::shared_ptr<CVTAccount>& account, Completion completion) {
    auto op = make_op<CVTRemoveAccountOperation>();
    op->account = account;
    complete_with_error(op, std::move(completion));
    account_queue.add_operation(op);
}

void CVTAccountManager::update_account(const CVTAccountDetailUpdate& detail, Completion completion) {
    auto op = make_op<CVTUpdateAccountDataOperation>();
    // The operation is given the details before it is queued, since it may start as soon as it is
    // added.
    op->bag = detail;
    complete_with_error(op, std::move(completion));
    account_queue.add_operation(op);
}

}  // namespace vantor
