#pragma once
#include <functional>
#include <optional>

#include "Core/Errors/CVTError.h"
#include "Platform/Foundation/OperationQueue.h"

namespace vantor {

// The owner of the queue the contacts window's Sync runs on: one run at a time, a second click queued behind
// the first. (No index of contacts by mail is kept: nothing would read it.)
class CVTContactManager {
public:
    static CVTContactManager& shared();

    OperationQueue contact_queue{"contact_queue", 1};

    // Replaces every contact with the address book's; done gets the run's error, or none, off the main thread.
    void sync_contacts(std::function<void(const std::optional<CVTError>&)> done);
};

}  // namespace vantor
