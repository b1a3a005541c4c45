#pragma once
#include "CVTLocalInfo.h"
#include "Core/Operations/CVTBaseOperation.h"

namespace vantor {

// The public address and where it is: finishes with a LocalInfoTable (possibly empty); no failure of its two
// look-ups reaches it.
class CVTLocalInfoOperation : public CVTOperation<LocalInfoTable> {
public:
    void execute() override;
};

}  // namespace vantor
