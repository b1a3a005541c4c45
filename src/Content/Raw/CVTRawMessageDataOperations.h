#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Core/Operations/CVTDataOperation.h"

namespace vantor {

class CVTAccount;
class CVTThread;

// The store steps that read a message file and store it as a temporary message of the account, on a thread
// of its own. Set path and account before the operation runs; the account may come from another context.
class CVTRawMessageDataOperation : public CVTDataOperation<std::shared_ptr<CVTThread>> {
public:
    std::optional<std::string> path;
    std::shared_ptr<CVTAccount> account;

    std::shared_ptr<CVTThread> run(os::Transaction& transaction) override;

protected:
    virtual bool reads_tnef() const = 0;
};

class CVTEmlMessageDataOperation : public CVTRawMessageDataOperation {
protected:
    bool reads_tnef() const override { return false; }
};

class CVTTnefMessageDataOperation : public CVTRawMessageDataOperation {
protected:
    bool reads_tnef() const override { return true; }
};

}  // namespace vantor
