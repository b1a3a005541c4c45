/*
 * Connects the operation queue to the post-sign-in sheet and then stores what was chosen. The
 * first operation gives the presenter a result object that holds the operation, and stays
 * unfinished until that object is answered. The second is fed the answer and writes it within its
 * transaction.
 */
#include "CVTAddAccountInterfaceOperation.h"

#include "Store/Enumerations/AccountConditions.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTAccount.h"

namespace vantor {

namespace {
// The sheet's answer finishes the waiting operation, once.
class InterfaceResult : public CVTAddAccountResultViewControllerProtocol {
public:
    explicit InterfaceResult(CVTBaseOperation::Ptr op) : op_(std::move(op)) {}
    void add_account_did_choose(const CVTAccountPushNewsletterChoose& choice) override {
        // Emptying op_ before finishing makes a second answer a no-op and also drops the reference
        // that kept the operation alive.
        if (auto op = std::exchange(op_, nullptr)) op->finish_result(choice);
    }

private:
    CVTBaseOperation::Ptr op_;
};
}  // namespace

void CVTAddAccountInterfaceOperation::execute() {
    if (!account_shadow) throw CVTError(data_error::missing_account);
    if (!add_account_controller) throw CVTError(data_error::generic_error);
    auto presenter = std::dynamic_pointer_cast<CVTAddAccountSheetPresenter>(add_account_controller);
    if (!presenter) {
        log_warn("CVTAddAccountInterfaceOperation without controller to present");
        // No sheet will answer on this path, so the operation has to finish itself here or the
        // flow would wait forever.
        finish_result(CVTAccountPushNewsletterChoose{});
        return;
    }
    auto result = std::make_shared<InterfaceResult>(shared_self());
    main_queue::run_or_async(
        [presenter, shadow = account_shadow, result] { presenter->present_add_account_sheet(shadow, result); });
}

bool CVTAddAccountPushSubChooseDataOperation::run(os::Transaction& transaction) {
    const auto& choice = psc;
    if (!choice) throw CVTError(data_error::missing_add_account_choice);
    if (!account_shadow) throw CVTError(data_error::missing_account);
    auto record = transaction.edit<CVTAccount>(account_shadow->account);
    if (!record) throw CVTError(data_error::missing_account);
    auto push = choice->push ? push_condition::p_add : push_condition::p_none;
    auto newsletter = choice->newsletter ? newsletter_condition::waiting : newsletter_condition::none;
    record->set_pushState(push);
    record->set_newsletterState(newsletter);
    // The snapshot is changed along with the record because other operations hold the same object.
    // With push chosen and newsletter declined, both end up with p_add and none.
    account_shadow->push_state = push;
    account_shadow->newsletter_state = newsletter;
    return true;
}

}  // namespace vantor
