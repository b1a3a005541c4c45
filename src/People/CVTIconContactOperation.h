#pragma once
#include <optional>
#include <string>

#include "CVTIconFetchOperation.h"

namespace vantor {

// The address book source: the picture of the first contact of the sender that has one.
class CVTIconContactOperation : public CVTIconSourceOperation {
public:
    CVTIconContactOperation() { error_interrupt_chain = false; }
    std::optional<std::string> mail;
    void execute() override;
};

}  // namespace vantor
