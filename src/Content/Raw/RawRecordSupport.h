#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/ObjectStore/Context.h"

namespace vantor {

class CVTAddress;
class CVTAttachment;

// The two services of the message-content core that storing a raw message needs. The address look-up is
// written here against the store's entities; the kind flags come from the content core once it registers
// its detector, and until then storing an attachment logs that they are not available.
struct RawRecordSupport {
    // The address record of a mail and display name: found by its unique key, else created. None for an
    // empty mail.
    static std::shared_ptr<CVTAddress> find_or_create_address(const std::string& mail, const std::string& name,
                                                              os::Transaction& transaction);

    using KindFlagDetector = std::function<void(CVTAttachment&, const std::vector<std::uint8_t>&)>;
    static void set_kind_flag_detector(KindFlagDetector detector);
    // Throws CVTError (operation_error not_implemented) while no detector is registered.
    static void detect_kind_flags(CVTAttachment& attachment, const std::vector<std::uint8_t>& bytes);
};

}  // namespace vantor
