/*
 * Reads the message size limit from the current services at each call and words the error for
 * exceeding it, so a changed setting shows at once.
 */
#include "MessageLimit.h"

#include <string>

#include "Drafts/Operations/DraftSendSettings.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

std::size_t message_limit_bytes() { return Services::current().hooks<DraftSendSettings>().message_limit_bytes.load(); }

CVTError message_over_limit_error() {
    auto limit = message_limit_bytes();
    // Rounds up to whole megabytes: 25,000,000 gives 25 and 25,000,001 gives 26.
    auto megabytes = std::to_string((limit + 999'999) / 1'000'000);
    return CVTError::platform("Composer", static_cast<long>(limit),
                              format_text("The message is larger than Gmail's limit of %s MB. It cannot be saved or sent as "
                                          "it is: remove some of its text. Until then the draft keeps the text it had before.",
                                          megabytes));
}

}  // namespace vantor
