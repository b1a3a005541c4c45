#include "SyncSteps.h"

#include "Store/Model/CVTAccount.h"
#include "Store/Queries/CVTAccountQueryUtility.h"

namespace vantor {

void run_sync_steps(CVTBaseOperation& composite, const std::vector<CVTBaseOperation::Ptr>& steps,
                    SyncStepsResult result, SyncStepsOptions options) {
    for (const auto& step : steps) {
        step->propagate_error_to_parent = false;
        if (!options.stop_on_failure) {
            step->error_interrupt_chain = false;
            step->cancel_interrupt_chain = false;
        }
    }
    auto self = composite.shared_self();
    composite.add_children(steps);
    composite.sub_queue().set_max_concurrent(options.max_concurrent);
    std::weak_ptr<CVTBaseOperation> weak = self;
    CVTBaseOperation::chain(composite.sub_queue(), steps,
                            [weak, result = std::move(result), with_error = options.result_with_error](
                                const std::vector<CVTBaseOperation::Ptr>& finished) {
                                auto owner = weak.lock();
                                if (!owner || owner->is_finished()) return;
                                if (owner->is_cancelled()) return owner->finish(std::nullopt, std::nullopt);
                                std::optional<CVTError> first_error;
                                for (const auto& step : finished) {
                                    if ((first_error = step->error())) break;
                                }
                                bool give_result = !first_error || with_error;
                                owner->finish(give_result && result ? result(finished) : std::nullopt, first_error);
                            });
}

SyncStepsResult result_of_last_step() {
    return [](const std::vector<CVTBaseOperation::Ptr>& steps) -> std::optional<std::any> {
        return steps.empty() ? std::nullopt : steps.back()->result();
    };
}

SyncStepsResult no_result() {
    return [](const std::vector<CVTBaseOperation::Ptr>&) -> std::optional<std::any> { return std::nullopt; };
}

SyncStepsResult list_of_results(bool flatten) {
    return [flatten](const std::vector<CVTBaseOperation::Ptr>& steps) -> std::optional<std::any> {
        AnyList values;
        for (const auto& step : steps) {
            auto value = step->result();
            if (!value) continue;
            if (flatten) {
                if (auto* list = std::any_cast<AnyList>(&*value)) {
                    values.insert(values.end(), list->begin(), list->end());
                    continue;
                }
            }
            values.push_back(std::move(*value));
        }
        return std::any(std::move(values));
    };
}

std::vector<std::shared_ptr<CVTAccount>> enabled_real_accounts(os::Transaction& transaction) {
    return transaction.fetch_all<CVTAccount>(
        CVTAccountQueryUtility::accounts_query({.state = account_state::enabled, .aliases = account_aliases::excluded}));
}

}  // namespace vantor

