#pragma once
#include <memory>
#include <vector>

#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/Google/Resources/GmailMailbox.h"
#include "Platform/ObjectStore/Context.h"
#include "Store/Shadows/CVTFolderShadow.h"

namespace vantor {

class CVTAccount;
class CVTFolder;

// What the store steps of a thread-list page read first: their folder and account in the transaction
// (missing_folder, missing_account otherwise), and the threads of the batch step before them.
std::shared_ptr<CVTFolder> page_folder(os::Transaction& transaction, const std::shared_ptr<CVTFolderShadow>& shadow);
std::shared_ptr<CVTAccount> page_account(os::Transaction& transaction, const std::shared_ptr<CVTFolderShadow>& shadow);
// The threads of the step before's batch result; its failures are logged.
std::vector<gmail::Thread> threads_of_batch(const CVTBaseOperation& step);

}  // namespace vantor
