#pragma once
#include <memory>
#include <vector>

#include "Core/Operations/CVTDataOperation.h"
#include "Store/Shadows/CVTActionShadow.h"

namespace vantor {

// Stores the record that takes a stored action back (undo) or does it again (redo) and hands on its snapshot,
// to be run like any other action. A vanished action gives an empty list.
class CVTActionUndoOperation : public CVTDataOperation<std::vector<std::shared_ptr<CVTActionShadow>>> {
public:
    os::ObjectID action;
    bool undo = true;
    std::vector<std::shared_ptr<CVTActionShadow>> run(os::Transaction& transaction) override;
};

}  // namespace vantor
