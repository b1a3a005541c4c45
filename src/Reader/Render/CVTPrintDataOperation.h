// A thread, or one message, written as one static print page beside the thread's reader page.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Operations/CVTDataOperation.h"
#include "Platform/ObjectStore/Value.h"

namespace vantor {

class CVTMessage;

// The result is the written "body_print.html". Remote images stay blocked whatever the user's setting, and
// quoted replies are left out. No messages to print: data_error missing_data.
class CVTPrintDataOperation : public CVTDataOperation<std::filesystem::path> {
public:
    // Records are fetched again inside the transaction; the thread has priority over the message.
    std::optional<os::ObjectID> message;
    std::optional<os::ObjectID> thread;
    std::optional<os::ObjectID> current_folder;

    std::filesystem::path run(os::Transaction& transaction) override;
    std::vector<std::shared_ptr<CVTMessage>> print_messages(os::Transaction& transaction) const;
    static std::filesystem::path write_print_page(const std::string& page, const std::filesystem::path& folder);
};

}  // namespace vantor
