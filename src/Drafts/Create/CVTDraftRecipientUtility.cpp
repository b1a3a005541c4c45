/*
 * Works out who a new draft is from and, for a reply or reply-all, who it goes to. fill_recipients
 * is the entry point: it finds or creates the sender's address, then has the other methods read
 * the answered message's address lists. Each list is gathered through its own AddressMap, so a
 * mail is dropped as a duplicate within a list but not across to, cc and bcc. The reply lists
 * reuse the message's address records and create none.
 */
#include "CVTDraftRecipientUtility.h"

#include <map>
#include <set>

#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Content/Parsing/CVTAddressUtility.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTAlias.h"
#include "Store/Model/CVTMessage.h"

namespace vantor {

namespace {

// The user's own addresses: the account behind the sender (an alias's owner) and all its aliases.
std::set<std::string> own_mails(const CVTAccount& sender) {
    auto mails = CVTAccountUtility::account_mail_set(sender);
    if (auto* alias = dynamic_cast<const CVTAlias*>(&sender); alias && alias->account())
        mails.merge(CVTAccountUtility::account_mail_set(*alias->account()));
    return mails;
}

// An address without a mail counts as not the user's own here; AddressMap::put is what drops it.
bool is_own(const CVTAddress& a, const std::set<std::string>& own) {
    return a.mail() && own.contains(CVTAccountUtility::normalized_mail(*a.mail()));
}

// One address per mail as stored, a later one replacing an earlier one; kept in first-seen order.
class AddressMap {
public:
    void put(const std::shared_ptr<CVTAddress>& a) {
        if (!a || !a->mail()) return;
        // A repeated mail swaps in the newer record but keeps its first position: putting a, b and
        // then a again yields the second a record, followed by b.
        auto [it, added] = by_mail_.insert_or_assign(*a->mail(), a);
        if (added) order_.push_back(*a->mail());
    }
    bool has(const std::string& mail) const { return by_mail_.contains(mail); }
    bool empty() const { return by_mail_.empty(); }
    std::vector<std::shared_ptr<CVTAddress>> values() const {
        std::vector<std::shared_ptr<CVTAddress>> out;
        for (auto& m : order_) out.push_back(by_mail_.at(m));
        return out;
    }

private:
    std::map<std::string, std::shared_ptr<CVTAddress>> by_mail_;
    std::vector<std::string> order_;
};

}  // namespace

// The from address is filled for every composer type. Without an answered message, or for a type
// other than reply and reply-all, the three lists stay empty.
CVTFilledRecipients CVTDraftRecipientUtility::fill_recipients(composer_type type, const std::shared_ptr<CVTAccount>& sender,
                                                              const CVTMessage* message, os::Transaction& transaction) {
    CVTFilledRecipients filled;
    if (sender && sender->mail())
        filled.from = CVTAddressUtility::find_or_create_address(*sender->mail(), sender->name().value_or(""), transaction);
    if (!sender || !message) return filled;
    if (type == composer_type::reply || type == composer_type::reply_all) filled.to = reply_to_addresses(type, *sender, message);
    if (type == composer_type::reply_all) {
        filled.cc = reply_all_cc(type, *sender, *message);
        filled.bcc = reply_all_bcc(*message, *sender);
    }
    return filled;
}

std::vector<std::shared_ptr<CVTAddress>> CVTDraftRecipientUtility::reply_to_addresses(composer_type type,
                                                                                      const CVTAccount& sender,
                                                                                      const CVTMessage* message) {
    if (!message || (type != composer_type::reply && type != composer_type::reply_all)) return {};
    auto own = own_mails(sender);
    AddressMap map;
    auto reply_to = CVTAddressUtility::addresses_of_type(*message, recipient_type::replyto);
    // Just the first Reply-To address counts, and not if it is the user's own. It settles a plain
    // reply at once; a reply-all puts it first and goes on to add To and From.
    if (!reply_to.empty() && !is_own(*reply_to.front(), own)) {
        map.put(reply_to.front());
        if (type == composer_type::reply) return map.values();
    }
    // Replying to a message the user sent means writing to its recipients again: sent to Ann and
    // Bob, a plain reply gives Ann and Bob, and the user's own From is skipped below.
    if (CVTMessageUtility::has_folder_of_type(*message, folder_type::sent) || type == composer_type::reply_all) {
        for (auto& a : CVTAddressUtility::addresses_of_type(*message, recipient_type::to)) {
            if (!is_own(*a, own)) map.put(a);
        }
    }
    auto from = message->from();
    if (from && from->mail() && !map.has(*from->mail()) && !is_own(*from, own)) map.put(from);
    // When everyone was filtered out, as with a note the user sent to themselves, the reply goes
    // to From even though it is their own address.
    if (map.empty() && from) map.put(from);
    return map.values();
}

std::vector<std::shared_ptr<CVTAddress>> CVTDraftRecipientUtility::reply_all_cc(composer_type, const CVTAccount& sender,
                                                                                const CVTMessage& message) {
    auto own = own_mails(sender);
    AddressMap map;
    for (auto& a : CVTAddressUtility::addresses_of_type(message, recipient_type::cc)) {
        if (!is_own(*a, own)) map.put(a);
    }
    return map.values();
}

std::vector<std::shared_ptr<CVTAddress>> CVTDraftRecipientUtility::reply_all_bcc(const CVTMessage& message,
                                                                                 const CVTAccount&) {
    AddressMap map;
    for (auto& a : CVTAddressUtility::addresses_of_type(message, recipient_type::bcc)) map.put(a);
    return map.values();
}

}  // namespace vantor
