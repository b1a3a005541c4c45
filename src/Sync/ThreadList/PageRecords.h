#pragma once
#include <memory>
#include <vector>

#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/Google/BatchResult.h"
#include "Platform/Google/Resources/GmailMailbox.h"
#include "Platform/ObjectStore/Context.h"
#include "Store/Shadows/CVTFolderShadow.h"

namespace vantor {

class CVTAccount;
class CVTFolder;

// What the store steps of a thread-list page read first: their folder and account in the transaction
// (missing_folder, missing_account otherwise), and the threads of the batch fed to them.
std::shared_ptr<CVTFolder> page_folder(os::Transaction& transaction, const std::shared_ptr<CVTFolderShadow>& shadow);
std::shared_ptr<CVTAccount> page_account(os::Transaction& transaction, const std::shared_ptr<CVTFolderShadow>& shadow);
// The threads of the batch result fed in (none without one); its failures are logged.
std::vector<gmail::Thread> threads_of_batch(const std::optional<BatchResult>& batch);

}  // namespace vantor
