/*
 * Turns address headers into stored address records, and gives a message's recipients back by type
 * and as display text. Header text is parsed into name and mail pairs, and each pair goes through
 * find_or_create_address, which tries a per-thread cache, then the store, and creates a record
 * last. All three steps rely on the same key, built from mail and name. For To and Cc the message
 * also stores a text of record ids, written with the list and used to restore its order on
 * reading.
 */
#include "CVTAddressUtility.h"

#include <algorithm>
#include <unordered_map>

#include "AddressText.h"
#include "LookupCache.h"
#include "Content/Text/HeaderText.h"
#include "Core/Singletons/Log.h"
#include "Core/Utilities/AsciiText.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTMessage.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {
// Quotes turn into blanks and only the ends are trimmed, so a quoted nickname inside a name keeps
// extra blanks around it.
std::string without_quotes(std::string text) {
    std::replace(text.begin(), text.end(), '"', ' ');
    return trim_blanks(text);
}

// The cache lives as long as its thread, well beyond one call, so lookups and additions pass the
// transaction along with the key.
LookupCache<CVTAddress>& address_cache() {
    thread_local LookupCache<CVTAddress> cache;
    return cache;
}

// Each input character is replaced once, so the ampersands added here are not escaped again. Text
// that is already escaped does get escaped a second time, so call this only on plain text.
std::string escape_html(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}
}  // namespace

std::string CVTAddressUtility::unique_address_id(const std::string& mail, const std::string& name) {
    return lower_ascii(trim_blanks(mail) + "_" + trim_blanks(name));
}

std::shared_ptr<CVTAddress> CVTAddressUtility::find_address(const std::string& key, os::Transaction& transaction) {
    return transaction.fetch_one<CVTAddress>(os::fetch_of<CVTAddress>().where(CVTAddress::k_uniqueAddressId == key));
}

// Splits at the first blank: "Ann Marie Lee" gives "Ann" and "Marie Lee". A single word counts as
// the last name, with an empty first name. The caller passes a name already trimmed.
std::pair<std::string, std::string> CVTAddressUtility::split_full_name(const std::string& name) {
    auto blank = name.find(' ');
    if (blank == std::string::npos) return {"", name};
    std::string first = trim_blanks(name.substr(0, blank));
    std::string last = trim_blanks(name.size() > first.size() ? name.substr(first.size()) : std::string());
    return {first, last};
}

std::shared_ptr<CVTAddress> CVTAddressUtility::find_or_create_address(const std::string& raw_mail,
                                                                      const std::string& raw_name,
                                                                      os::Transaction& transaction) {
    // Line breaks never reach a stored value.
    std::string mail = lower_ascii(trim_blanks(unfold_header_value(raw_mail)));
    std::string name = unfold_header_value(raw_name);
    // A mail is required but a name is not; without a mail neither the cache nor the store is
    // touched.
    if (mail.empty()) return nullptr;
    std::string key = unique_address_id(mail, name);
    auto& cache = address_cache();
    if (auto cached = cache.find(transaction, key, [](const CVTAddress& a) { return a.uniqueAddressId(); })) return cached;
    if (auto found = find_address(key, transaction)) {
        cache.remember(transaction, key, found);
        return found;
    }
    auto address = transaction.create<CVTAddress>();
    address->set_mail(mail);
    address->set_addressType(0);
    std::string trimmed = trim_blanks(name);
    address->set_fullName(trimmed);
    // A name with quotes is not split, as a blank inside them need not separate first from last
    // name. A quoted "Lee, Ann" becomes both first and full name without its quotes, and no last
    // name is set.
    if (trimmed.find('"') != std::string::npos) {
        std::string plain = without_quotes(trimmed);
        address->set_firstName(plain);
        address->set_fullName(plain);
    } else {
        auto [first, last] = split_full_name(trimmed);
        address->set_firstName(without_quotes(first));
        address->set_lastName(without_quotes(last));
        address->set_fullName(without_quotes(trimmed));
    }
    // find_address matches on this field, so a record left without it could not be found again,
    // and a later header with the same address would create another.
    address->set_uniqueAddressId(key);
    cache.remember(transaction, key, address);
    return address;
}

std::shared_ptr<CVTAddress> CVTAddressUtility::address_from_header(const std::string& value,
                                                                   os::Transaction& transaction) {
    auto addresses = parse_address_list(value, 1);
    // Null means either that no address was read or that the first one has no mail; later
    // addresses are not tried.
    if (addresses.empty()) return nullptr;
    return find_or_create_address(addresses.front().mail, addresses.front().name, transaction);
}

std::vector<std::shared_ptr<CVTAddress>> CVTAddressUtility::addresses_from_header(const std::string& value,
                                                                                  os::Transaction& transaction) {
    // Asking for one more than is kept reveals an overlong list without reading the whole header.
    auto addresses = parse_address_list(value, max_header_addresses + 1);
    if (addresses.size() > max_header_addresses) {
        log_warn("address header with more than " + std::to_string(max_header_addresses) + " addresses: the first " +
                 std::to_string(max_header_addresses) + " kept");
        addresses.resize(max_header_addresses);
    }
    std::vector<std::shared_ptr<CVTAddress>> out;
    for (auto& [name, mail] : addresses) {
        // An address without a mail is logged and skipped while the rest go on, so the result may
        // be shorter than the header's list. The pair holds the name first but the call takes the
        // mail first; both are strings, so the compiler would not notice a swap.
        if (auto address = find_or_create_address(mail, name, transaction)) out.push_back(std::move(address));
        else log_warn("nil addr for " + unfold_header_value(value));
    }
    return out;
}

std::string CVTAddressUtility::display_name(const CVTAddress* address, bool html) {
    if (!address) return {};
    std::string text;
    auto full = address->fullName();
    // A name made only of blanks counts as missing and the mail takes its place. "Unknown" appears
    // only when the record has no mail value either; a null address gives empty text instead.
    if (full && !trim_blanks(*full).empty()) text = *full;
    else if (auto mail = address->mail()) text = *mail;
    else text = _("Unknown");
    return html ? escape_html(text) : text;
}

namespace {
// The records in the order the text of zguids gives; records it does not name follow in their own order.
std::vector<std::shared_ptr<CVTAddress>> in_header_order(std::vector<std::shared_ptr<CVTAddress>> records,
                                                         const std::optional<std::string>& order) {
    if (!order || order->empty() || records.size() < 2) return records;
    std::unordered_map<std::string, std::size_t> position;
    std::size_t next = 0;
    for (std::size_t begin = 0; begin < order->size();) {
        // For the last id find answers npos, which min turns into the text's length. Without that,
        // end + 1 would wrap round to 0 and the loop would start over for ever.
        auto end = std::min(order->find(' ', begin), order->size());
        position.try_emplace(order->substr(begin, end - begin), next++);
        begin = end + 1;
    }
    auto rank = [&](const std::shared_ptr<CVTAddress>& record) {
        auto zguid = record->zguid();
        auto it = zguid ? position.find(*zguid) : position.end();
        return it == position.end() ? position.size() : it->second;
    };
    std::stable_sort(records.begin(), records.end(), [&](auto& a, auto& b) { return rank(a) < rank(b); });
    return records;
}

// Writes the text that in_header_order splits, with one blank between ids, so an id must not
// contain a blank itself. A record without an id leaves no entry.
std::string order_of(const std::vector<std::shared_ptr<CVTAddress>>& records) {
    std::string order;
    for (auto& record : records) {
        if (auto zguid = record->zguid()) order += (order.empty() ? "" : " ") + *zguid;
    }
    return order;
}
}  // namespace

// Only To and Cc have a stored order; Bcc and Reply-To come as the message holds them. Types that
// are not handled here, such as from, give an empty list.
std::vector<std::shared_ptr<CVTAddress>> CVTAddressUtility::addresses_of_type(const CVTMessage& message,
                                                                              recipient_type type) {
    switch (type) {
        case recipient_type::to: return in_header_order(message.to(), message.toOrder());
        case recipient_type::cc: return in_header_order(message.cc(), message.ccOrder());
        case recipient_type::bcc: return message.bcc();
        case recipient_type::replyto: return message.replyTo();
        default: return {};
    }
}

void CVTAddressUtility::set_addresses_of_type(CVTMessage& message, recipient_type type,
                                              const std::vector<std::shared_ptr<CVTAddress>>& addresses) {
    switch (type) {
        case recipient_type::to:
            // The list and its order text must change together, or reading would sort the new
            // recipients by the ids of the old ones.
            message.set_to(addresses);
            message.set_toOrder(order_of(addresses));
            break;
        case recipient_type::cc:
            message.set_cc(addresses);
            message.set_ccOrder(order_of(addresses));
            break;
        case recipient_type::bcc: message.set_bcc(addresses); break;
        case recipient_type::replyto: message.set_replyTo(addresses); break;
        // Other types are ignored silently, so a sender passed here is not stored.
        default: break;
    }
}

std::string CVTAddressUtility::recipient_label(recipient_type type) {
    // Without a default case, compilers can warn when a new type has no label. The return after
    // the switch serves values outside the enumeration.
    switch (type) {
        case recipient_type::from: return _("From:");
        case recipient_type::to: return _("To:");
        case recipient_type::cc: return _("Cc:");
        case recipient_type::bcc: return _("Bcc:");
        case recipient_type::replyto: return _("Reply To:");
        case recipient_type::subject: return "";
        case recipient_type::date: return _("Date:");
    }
    return "";
}

}  // namespace vantor
