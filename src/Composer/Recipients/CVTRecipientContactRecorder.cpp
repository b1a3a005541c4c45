/*
 * Saves addresses the user typed as contacts in the store. Those that fail the parser's validity
 * test are left out, and the rest are upserted together in one asynchronous transaction.
 */
#include "CVTRecipientContactRecorder.h"

#include "Drafts/Recipients/CVTRecipientTokenParser.h"
#include "Content/Neighbours/CVTContactUtility.h"
#include "Platform/Foundation/Log.h"
#include "Platform/ObjectStore/ObjectStore.h"

namespace vantor {

void CVTRecipientContactRecorder::record_typed_addresses(const std::shared_ptr<os::ObjectStore>& store,
                                                         const std::vector<CVTComposerAddress>& addresses) {
    std::vector<CVTComposerAddress> recorded;
    for (const auto& address : addresses) {
        if (CVTRecipientTokenParser::is_valid(address)) recorded.push_back(address);
    }
    // With no store or no valid address, no transaction is started.
    if (!store || recorded.empty()) return;
    // The list is captured by value because the work may run after the caller's vector is gone.
    store->perform_async(
        [recorded](os::Transaction& transaction) {
            // A typed contact comes from the client itself ("App"), with no address-book identity.
            for (const auto& address : recorded)
                CVTContactUtility::upsert_contact(address.mail(), address.name(), std::string(), std::string(), "App", 0,
                                                  std::string(), true, false, transaction);
        },
        [](std::exception_ptr error) {
            // A failure is only logged; the caller is not told, so recording never holds up
            // editing.
            if (error) log_warn("typed contact not recorded");
        });
}

}  // namespace vantor
