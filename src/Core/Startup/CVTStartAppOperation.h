#pragma once
#include <memory>

#include "CVTStartupServices.h"
#include "Core/Operations/CVTBaseOperation.h"

namespace vantor {

class CVTStartAppOperationProtocol {
public:
    virtual ~CVTStartAppOperationProtocol() = default;
    virtual void startup_done() = 0;
};

// Brings the system from an open store to a usable state: accounts, then "minimal_startup_done" (avatars,
// interface load, refresh cycle, IDLE), then aliases, then contacts; no step's failure stops the next.
class CVTStartAppOperation : public CVTBaseOperation {
public:
    bool import_contacts = true;
    std::weak_ptr<CVTStartAppOperationProtocol> startup_delegate;
    std::shared_ptr<CVTAddAccountCreateViewControllerProtocol> add_account_create_view_controller;
    // Where the steps come from; empty: the current services.
    std::shared_ptr<Services> services;

    void execute() override;

    // The steps as built by execute (for tests).
    std::vector<Ptr> make_steps();
};

}  // namespace vantor
