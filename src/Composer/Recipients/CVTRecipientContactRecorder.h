#pragma once
#include <memory>
#include <vector>

#include "Drafts/CVTComposerModel.h"

namespace vantor::os {
class ObjectStore;
}

namespace vantor {

// Records every address the user typed or pasted into a recipient row as a contact ("App", address type 0),
// in one asynchronous store transaction whose outcome is ignored. Addresses that cannot be sent to are not
// recorded.
struct CVTRecipientContactRecorder {
    static void record_typed_addresses(const std::shared_ptr<os::ObjectStore>& store,
                                       const std::vector<CVTComposerAddress>& addresses);
};

}  // namespace vantor
