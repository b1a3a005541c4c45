#pragma once
// The lists that the download steps hand one another: Gmail messages as fetched, and the records made of them.
#include <memory>
#include <vector>

#include "Platform/Google/Resources/GmailMessage.h"

namespace vantor {

class CVTMessage;

using GmailMessages = std::vector<gmail::Message>;
using CVTMessageList = std::vector<std::shared_ptr<CVTMessage>>;

}  // namespace vantor
