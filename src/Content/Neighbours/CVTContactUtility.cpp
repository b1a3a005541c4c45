/*
 * Keeps the contact records in step with the mail a user handles: it finds or creates contacts by
 * address and name, and adjusts their rank when a message is opened, starred, sent or trashed.
 * rank_message is the entry for a message; it uses an installed ranker or else built-in rules,
 * which choose addresses and pass them to rank_addresses. Lookups and new records go through the
 * caller's transaction. Stored addresses and looked-up addresses are normalized the same way, and
 * matching depends on that.
 */
#include "CVTContactUtility.h"

#include <atomic>
#include <chrono>
#include <limits>

#include "Content/Parsing/CVTSearchUtility.h"
#include "Core/Utilities/AsciiText.h"
#include "Platform/Foundation/Services.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTContact.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"

namespace vantor {

namespace {
// A replacement of the ranking for one services object; none is the usual case.
struct ContactRanker {
    static constexpr std::string_view group_name = "contact_ranker";
    // Null means the built-in rules. It is atomic so that a ranker can be installed while another
    // thread is ranking.
    std::atomic<CVTContactUtility::Ranker> ranker{nullptr};
    std::vector<HookPresence> hook_presence() const { return {}; }
};

// Used both for storing and for searching; changing it would leave contacts already stored under
// the old form unfound.
std::string normalized_mail(const std::string& mail) { return CVTSearchUtility::lowercased(trim_blanks(mail)); }

CVTContactUtility::Contacts rank_by_rules(CVTMessage& message, contact_rank rank, os::Transaction& transaction) {
    std::vector<std::shared_ptr<CVTAddress>> addresses;
    auto from = message.from();
    switch (rank) {
        case contact_rank::rank_trash:
            // Trashing counts against the sender only if the message was never opened.
            if (from && message.opened() <= 0) addresses.push_back(from);
            break;
        case contact_rank::rank_open:
            // A count of 0 or 1 passes and 2 doesn't, so opening a message again and again doesn't
            // keep changing the rank.
            if (from && message.opened() <= 1) addresses.push_back(from);
            break;
        case contact_rank::rank_star:
            if (from) addresses.push_back(from);
            break;
        case contact_rank::rank_sent:
            // Sending ranks the recipients, not the sender. An address in both To and Cc is
            // collected twice, and its contacts then get the increment twice.
            for (auto group : {&CVTMessage::to, &CVTMessage::cc, &CVTMessage::bcc, &CVTMessage::replyTo}) {
                for (auto& address : (message.*group)()) addresses.push_back(address);
            }
            break;
    }
    auto touched = CVTContactUtility::rank_addresses(addresses, rank, transaction);
    if (!touched.empty()) {
        // The thread is stamped only if some contact was touched.
        if (auto thread = message.thread()) thread->set_last_change_date(std::chrono::system_clock::now());
    }
    return touched;
}
}  // namespace

std::string CVTContactUtility::unique_contact_id(const std::string& mail, const std::string& full_name) {
    return normalized_mail(mail) + "_" + CVTSearchUtility::lowercased(trim_blanks(full_name));
}

std::string CVTContactUtility::full_name(const std::string& first, const std::string& last) {
    // The outer trim removes the joining blank when one of the names is empty.
    return trim_blanks(trim_blanks(first) + " " + trim_blanks(last));
}

std::shared_ptr<CVTContact> CVTContactUtility::find_contact(const std::string& key, os::Transaction& transaction) {
    return transaction.fetch_one<CVTContact>(os::fetch_of<CVTContact>().where(CVTContact::k_uniqueContactId == key));
}

CVTContactUtility::Contacts CVTContactUtility::contacts_with_mail(const std::string& mail, os::Transaction& transaction) {
    return transaction.fetch_all<CVTContact>(os::fetch_of<CVTContact>().where(CVTContact::k_mail == normalized_mail(mail)));
}

// Returns null for an address without "@", for a missing contact when create_missing is false, and
// for an existing one when skip_existing is true.
std::shared_ptr<CVTContact> CVTContactUtility::upsert_contact(const std::string& mail, const std::string& first_name,
                                                              const std::string& last_name,
                                                              const std::string& identifier,
                                                              const std::string& provider, std::int16_t address_type,
                                                              const std::string& photo_link, bool create_missing,
                                                              bool skip_existing, os::Transaction& transaction) {
    if (mail.find('@') == std::string::npos) return nullptr;
    auto name = full_name(first_name, last_name);
    auto key = unique_contact_id(mail, name);
    if (auto existing = find_contact(key, transaction)) {
        // A photo link is only filled in, never replaced, whereas address type and provider below
        // are overwritten each time.
        if (!photo_link.empty() && existing->photoLink().value_or("").empty()) existing->set_photoLink(photo_link);
        existing->set_addressType(address_type);
        existing->set_provider(provider);
        // Null here doesn't mean that nothing happened: the existing contact has already been
        // updated.
        return skip_existing ? nullptr : existing;
    }
    if (!create_missing) return nullptr;
    auto contact = transaction.create<CVTContact>();
    contact->set_addressType(address_type);
    contact->set_mail(normalized_mail(mail));
    contact->set_identifier(identifier);
    contact->set_firstName(first_name);
    contact->set_lastName(last_name);
    contact->set_fullName(name);
    contact->set_provider(provider);
    contact->set_photoLink(photo_link);
    contact->set_uniqueContactId(key);
    return contact;
}

CVTContactUtility::Contacts CVTContactUtility::rank_addresses(const std::vector<std::shared_ptr<CVTAddress>>& addresses,
                                                              contact_rank rank, os::Transaction& transaction) {
    Contacts touched;
    for (const auto& address : addresses) {
        auto mail = address ? address->mail() : std::nullopt;
        if (!mail) continue;
        auto found = contacts_with_mail(*mail, transaction);
        // Trashing never creates a contact; it only affects those already known.
        if (found.empty() && rank != contact_rank::rank_trash) {
            // The full name goes in as the first name with an empty last name, so the key still
            // contains the whole name. An address without "@" yields null and is passed over.
            if (auto made = upsert_contact(*mail, address->fullName().value_or(""), "", "", "App", 0, "", true, false,
                                           transaction))
                found.push_back(std::move(made));
        }
        touched.insert(touched.end(), found.begin(), found.end());
    }
    for (auto& contact : touched) contact->set_rank(ranked(contact->rank(), static_cast<std::int32_t>(rank)));
    return touched;
}

CVTContactUtility::Contacts CVTContactUtility::rank_message(CVTMessage& message, contact_rank rank,
                                                            os::Transaction& transaction) {
    // The pointer is read once, so a change in between can't make the test and the call disagree.
    // An installed ranker replaces the rules entirely, including the stamp on the thread.
    if (auto ranker = Services::current().hooks<ContactRanker>().ranker.load()) return ranker(message, rank, transaction);
    return rank_by_rules(message, rank, transaction);
}

// Applies to the current services object; passing null brings the built-in rules back.
void CVTContactUtility::install_ranker(Ranker ranker) { Services::current().hooks<ContactRanker>().ranker.store(ranker); }

std::string CVTContactUtility::display_name(const CVTContact& contact) {
    std::string text = contact.fullName().value_or("");
    if (auto mail = contact.mail()) text += " <" + *mail + ">";
    return trim_blanks(text);
}

// Adds without wrapping round: 2147483640 plus 10 stays at 2147483647. The sign of the increment
// tells which limit was passed.
std::int32_t CVTContactUtility::ranked(std::int32_t rank, std::int32_t increment) {
    std::int32_t sum = 0;
    if (!__builtin_add_overflow(rank, increment, &sum)) return sum;
    return increment > 0 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
}

}  // namespace vantor
