/*
 * Finds or creates address records under a key built from mail and display name, and hands
 * attachments to a detector that other code installs at run time. The look-up and the creation
 * both go through the caller's transaction, and nothing here commits it. The detector is one
 * function for the whole process, guarded by a mutex, and has to be set before detection is asked
 * for.
 */
#include "RawRecordSupport.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "Core/Errors/CVTError.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTAttachment.h"
#include "TextEncoding.h"

namespace vantor {

namespace {

// Quotes turn into blanks before the trim, so outer quotes vanish while inner ones leave a gap:
// "Ann" Lee, quoted as written here, becomes Ann and Lee with two blanks between.
std::string without_quotes(std::string text) {
    std::replace(text.begin(), text.end(), '"', ' ');
    return trim_blanks(text);
}

std::mutex detector_mutex;
RawRecordSupport::KindFlagDetector& detector() {
    static RawRecordSupport::KindFlagDetector instance;
    return instance;
}

}  // namespace

std::shared_ptr<CVTAddress> RawRecordSupport::find_or_create_address(const std::string& mail, const std::string& name,
                                                                     os::Transaction& transaction) {
    std::string clean_mail = ascii_lower(trim_blanks(mail));
    if (clean_mail.empty()) return nullptr;
    std::string full_name = trim_blanks(name);
    std::string key = ascii_lower(clean_mail + "_" + full_name);
    auto request = os::fetch_of<CVTAddress>();
    request.where(os::key("uniqueAddressId") == key);
    if (auto existing = transaction.fetch_one<CVTAddress>(request)) return existing;
    auto address = transaction.create<CVTAddress>();
    address->set_mail(clean_mail);
    address->set_addressType(0);
    if (full_name.find('"') != std::string::npos) {
        address->set_firstName(without_quotes(full_name));
        address->set_fullName(without_quotes(full_name));
    } else {
        // The name splits at its first blank: "Ann van Lee" gives first name "Ann" and last name
        // "van Lee". A single word becomes the last name.
        auto blank = full_name.find(' ');
        std::string first = blank == std::string::npos ? std::string() : trim_blanks(full_name.substr(0, blank));
        std::string last = blank == std::string::npos ? full_name : trim_blanks(full_name.substr(first.size()));
        address->set_firstName(without_quotes(first));
        address->set_lastName(without_quotes(last));
        address->set_fullName(without_quotes(full_name));
    }
    address->set_uniqueAddressId(key);
    return address;
}

void RawRecordSupport::set_kind_flag_detector(KindFlagDetector new_detector) {
    std::lock_guard lock(detector_mutex);
    detector() = std::move(new_detector);
}

void RawRecordSupport::detect_kind_flags(CVTAttachment& attachment, const std::vector<std::uint8_t>& bytes) {
    // The detector is copied under the lock but called after its release, so a slow detector
    // blocks nobody and one that sets a new detector does not deadlock.
    KindFlagDetector current;
    {
        std::lock_guard lock(detector_mutex);
        current = detector();
    }
    if (!current) throw CVTError(operation_error::not_implemented);
    current(attachment, bytes);
}

}  // namespace vantor
