#pragma once
#include <memory>
#include <optional>

#include "CVTLUMSingleTableUpdater.h"
#include "Core/Operations/CVTBaseOperation.h"

namespace vantor {

class LUMTableView;

// Applies one change batch to a table and finishes when its animation has ended. Runs on the main operation
// queue; a table's batches depend on one another, so they animate one after another.
class CVTLumoraAnimateOperation : public CVTBaseOperation {
public:
    CVTLumoraAnimateOperation(std::weak_ptr<LUMTableView> table, CVTLUMSingleTableUpdater batch)
        : table_view(std::move(table)), updater(std::move(batch)) {}

    std::weak_ptr<LUMTableView> table_view;
    std::optional<CVTLUMSingleTableUpdater> updater;
    // The table's reload the batch was queued after: a later full reload already shows it.
    int generation = 0;

    void execute() override;
};

}  // namespace vantor
