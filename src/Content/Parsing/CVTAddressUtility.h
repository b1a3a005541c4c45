#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/ObjectStore/Context.h"

namespace vantor {

class CVTAddress;
class CVTMessage;

// The address fields of a message, in their stored order.
enum class recipient_type : std::int16_t { from = 0, to = 1, cc = 2, bcc = 3, replyto = 4, subject = 5, date = 6 };

// One shared CVTAddress record per pair of mail and display name: header values to records, the unique key,
// name splitting and the texts shown for an address. Record operations run in the caller's transaction.
struct CVTAddressUtility {
    // The addresses kept of one header: each costs a store lookup, and no message Gmail delivers names more
    // (its own limit is 2,000 recipients a message, 500 for most accounts). The rest are logged and dropped.
    static constexpr std::size_t max_header_addresses = 2000;

    // Lower-cased "mail_name", each trimmed of blanks and tabs.
    static std::string unique_address_id(const std::string& mail, const std::string& name);
    static std::shared_ptr<CVTAddress> find_address(const std::string& key, os::Transaction& transaction);
    // (first, last): one word is all last name; everything after the first word is last name.
    static std::pair<std::string, std::string> split_full_name(const std::string& name);
    // Nothing only for an empty mail. Store errors propagate.
    static std::shared_ptr<CVTAddress> find_or_create_address(const std::string& mail, const std::string& name,
                                                              os::Transaction& transaction);
    // The first address of the value; nothing when it names none (blank, only a comment, an empty group).
    static std::shared_ptr<CVTAddress> address_from_header(const std::string& value, os::Transaction& transaction);
    // Header order, at most max_header_addresses; duplicates stay. Pieces that give no address are logged
    // and skipped.
    static std::vector<std::shared_ptr<CVTAddress>> addresses_from_header(const std::string& value,
                                                                          os::Transaction& transaction);
    static std::string display_name(const CVTAddress* address, bool html);
    // To and Cc in header order (the store's links keep none); the others in the links' order.
    static std::vector<std::shared_ptr<CVTAddress>> addresses_of_type(const CVTMessage& message, recipient_type type);
    // Sets the addresses of a type (to, cc, bcc, replyto), keeping the order of To and Cc.
    static void set_addresses_of_type(CVTMessage& message, recipient_type type,
                                      const std::vector<std::shared_ptr<CVTAddress>>& addresses);
    static std::string recipient_label(recipient_type type);
};

}  // namespace vantor
