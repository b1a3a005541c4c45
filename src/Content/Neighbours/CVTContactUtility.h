#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/ObjectStore/Context.h"

namespace vantor {

class CVTAddress;
class CVTContact;
class CVTMessage;

// A ranking event; the raw value is what it adds to a contact's rank.
enum class contact_rank : std::int32_t { rank_trash = -1, rank_open = 1, rank_star = 5, rank_sent = 10 };

// How contacts are keyed, found, created and ranked: the one place every source of contacts (typed recipients,
// the address-book import, ranking) goes through. All but display_name and unique_contact_id run inside the
// caller's transaction and throw its store errors.
struct CVTContactUtility {
    using Contacts = std::vector<std::shared_ptr<CVTContact>>;
    // A ranking that replaces the rules below for one services object (tests watch or fail it with one).
    using Ranker = Contacts (*)(CVTMessage&, contact_rank, os::Transaction&);

    // Mail and full name, each trimmed of blanks and tabs and lower-cased, joined by "_".
    static std::string unique_contact_id(const std::string& mail, const std::string& full_name);
    // The first name trimmed, a blank, the last name trimmed; the whole trimmed again.
    static std::string full_name(const std::string& first, const std::string& last);
    static std::shared_ptr<CVTContact> find_contact(const std::string& key, os::Transaction& transaction);
    static Contacts contacts_with_mail(const std::string& mail, os::Transaction& transaction);

    // Finds the contact of the mail and full name, or creates it when asked. An existing contact takes the
    // given source (type and provider) and a photo link when it had none; it is answered unless
    // skip_existing. A mail without "@" gives nothing and touches nothing.
    static std::shared_ptr<CVTContact> upsert_contact(const std::string& mail, const std::string& first_name,
                                                      const std::string& last_name, const std::string& identifier,
                                                      const std::string& provider, std::int16_t address_type,
                                                      const std::string& photo_link, bool create_missing,
                                                      bool skip_existing, os::Transaction& transaction);

    // Adds the event's value to every contact of each address (with repeats); an address without a contact gets
    // one first, except when trashing. Answers the contacts changed, once per change.
    static Contacts rank_addresses(const std::vector<std::shared_ptr<CVTAddress>>& addresses, contact_rank rank,
                                   os::Transaction& transaction);
    // Ranks the addresses of a message that the event concerns and marks its thread changed when any moved.
    static Contacts rank_message(CVTMessage& message, contact_rank rank, os::Transaction& transaction);
    static void install_ranker(Ranker ranker);

    // "Full Name <mail>", trimmed: only the bracketed mail without a name, only the name without a mail.
    static std::string display_name(const CVTContact& contact);
    // rank + increment, held at the bounds of the rank's type.
    static std::int32_t ranked(std::int32_t rank, std::int32_t increment);
};

}  // namespace vantor
