#pragma once
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/ObjectStore/Context.h"

namespace vantor {

class CVTAccount;

// How a composite of synchronisation runs its steps and what it finishes with.
struct SyncStepsOptions {
    // Whether a failed or cancelled step stops the steps after it.
    bool stop_on_failure = true;
    // The sub-queue's width; the chain still runs the steps one after another.
    int max_concurrent = 1;
    // Whether a composite whose step failed still finishes with its result beside the error, so that one
    // failing step hides neither the failure nor the others' results.
    bool result_with_error = false;
};

using SyncStepsResult = std::function<std::optional<std::any>(const std::vector<CVTBaseOperation::Ptr>& steps)>;

// Runs the steps one after another on the composite's sub-queue. Each step reports its error to the composite
// only; the composite finishes with the first step error (so an error climbs one level at a time and the first
// one wins), else with what `result` makes of the steps. A cancelled composite finishes with nothing.
//
// Why not CVTBaseOperation::run_children: it shares chain() and the sub-queue, but its error rule cannot serve
// synchronisation. There a failed child sets its error on every ancestor at once and the composite then
// finishes without result. Synchronisation must let one account's or folder's failure pass without hiding the
// others (stop_on_failure = false), keep the results gathered so far beside the error (result_with_error),
// and build its result from typed steps; so a step's error climbs one level at a time and each composite
// decides what it finishes with.
void run_sync_steps(CVTBaseOperation& composite, const std::vector<CVTBaseOperation::Ptr>& steps,
                    SyncStepsResult result, SyncStepsOptions options = {});

// The result of the step of the given class, or nothing.
template <class Step>
SyncStepsResult result_of_step() {
    return [](const std::vector<CVTBaseOperation::Ptr>& steps) -> std::optional<std::any> {
        for (const auto& step : steps) {
            if (std::dynamic_pointer_cast<Step>(step)) return step->result();
        }
        return std::nullopt;
    };
}
// The result of the last step.
SyncStepsResult result_of_last_step();
// No result.
SyncStepsResult no_result();
// The steps' results that are present, as a list; list results are joined into it when flatten is set.
SyncStepsResult list_of_results(bool flatten);

// The enabled real accounts: not the unified account, not aliases, enabled, in display order.
std::vector<std::shared_ptr<CVTAccount>> enabled_real_accounts(os::Transaction& transaction);

}  // namespace vantor
