// The headers of a Gmail message: subject, addresses, Message-IDs and dates.
#include <chrono>
#include <set>
#include <unordered_set>

#include "CVTAddressUtility.h"
#include "CVTMessageUtility.h"
#include "Core/Singletons/Log.h"
#include "Core/Utilities/AsciiText.h"
#include "Content/Text/HeaderText.h"
#include "LookupCache.h"
#include "RFC822DateFormatter.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTMessageId.h"

namespace vantor {

namespace {
// Keeps the first record of each row and drops later ones, so the order of the header survives:
// rows 4, 7, 4 give 4, 7.
template <class T>
std::vector<std::shared_ptr<T>> unique_records(const std::vector<std::shared_ptr<T>>& records) {
    std::set<std::int64_t> seen;
    std::vector<std::shared_ptr<T>> out;
    for (auto& r : records) {
        if (seen.insert(r->row()).second) out.push_back(r);
    }
    return out;
}

// Takes out every angle bracket, not just an outer pair, then the blanks at both ends: " <a@x> "
// becomes "a@x".
std::string without_brackets(std::string text) {
    std::erase(text, '<');
    std::erase(text, '>');
    return trim_blanks(text);
}

// One cache per thread, so its users need no lock. Each look-up passes its transaction along with
// the text.
LookupCache<CVTMessageId>& message_id_cache() {
    thread_local LookupCache<CVTMessageId> cache;
    return cache;
}

// Turns a References or In-Reply-To value into records, in header order. Every id may cost a query
// or a new record, so a long list is shortened before the first look-up.
std::vector<std::shared_ptr<CVTMessageId>> message_id_records(const std::string& value, os::Transaction& t) {
    auto texts = CVTMessageUtility::message_id_texts(value);
    constexpr auto kept = CVTMessageUtility::max_header_message_ids;
    if (texts.size() > kept) {
        log_warn("Message-ID header with " + std::to_string(texts.size()) + " ids: the first and the last " +
                 std::to_string(kept - 1) + " kept");
        // Leaves the first id and the last kept - 1, which makes exactly kept. With kept at 4 and
        // six ids, positions 1 and 2 go and 0, 3, 4 and 5 stay.
        texts.erase(texts.begin() + 1, texts.end() - static_cast<std::ptrdiff_t>(kept - 1));
    }
    std::vector<std::shared_ptr<CVTMessageId>> out;
    for (auto& text : texts) out.push_back(CVTMessageUtility::find_or_create_message_id(text, t));
    return out;
}
}  // namespace

// Splits at commas, blanks and line breaks, so a folded value needs no unfolding first. Repeated
// ids are dropped and the first place counts: "<a@x> <b@x>,<a@x>" gives a@x, b@x.
std::vector<std::string> CVTMessageUtility::message_id_texts(const std::string& value) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    std::string current;
    // Ends the current id and starts the next one. Two separators in a row, or a bare "<>", leave
    // an empty text, which is not added.
    auto flush = [&] {
        std::string text = without_brackets(current);
        current.clear();
        if (!text.empty() && seen.insert(text).second) out.push_back(std::move(text));
    };
    for (char c : value) {
        if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') flush();
        else current += c;
    }
    // The last id has no separator after it, so it is still waiting in current.
    flush();
    return out;
}

std::shared_ptr<CVTMessageId> CVTMessageUtility::find_message_id(const std::string& text, os::Transaction& transaction) {
    return transaction.fetch_one<CVTMessageId>(os::fetch_of<CVTMessageId>().where(CVTMessageId::k_messageId == text));
}

// Looks in the thread's cache, then in the store, and creates a record only when both have none.
// The text is unfolded and stripped first, so "<a@x>" and "a@x" lead to the same record.
std::shared_ptr<CVTMessageId> CVTMessageUtility::find_or_create_message_id(const std::string& raw,
                                                                           os::Transaction& transaction) {
    std::string text = without_brackets(unfold_header_value(raw));
    auto& cache = message_id_cache();
    if (auto cached = cache.find(transaction, text, [](const CVTMessageId& r) { return r.messageId(); })) return cached;
    auto record = find_message_id(text, transaction);
    if (!record) {
        record = transaction.create<CVTMessageId>();
        record->set_messageId(text);
    }
    // Found and new records are both remembered, so a later header with this id can be answered
    // without another query.
    cache.remember(transaction, text, record);
    return record;
}

namespace {
using Addresses = std::vector<std::shared_ptr<CVTAddress>>;
using MessageIds = std::vector<std::shared_ptr<CVTMessageId>>;

// What the headers say, with every record looked up, before any of it is set on the message. A look-up
// after a link was set would write the half-built message's row early, and its later values would then
// rewrite it. A header given twice counts as before: the last one wins.
struct HeaderValues {
    // The outer optional says whether the header was there, the inner one whether it had a value.
    // An absent header leaves the message's subject alone; one without a value clears it.
    std::optional<std::optional<std::string>> subject;
    std::optional<std::shared_ptr<CVTMessageId>> message_id;
    // May hold a null pointer: a From header was there but gave no address. read_headers then puts
    // the unknown sender in its place.
    std::optional<std::shared_ptr<CVTAddress>> from;
    std::optional<Addresses> to, cc, bcc, reply_to;
    std::optional<MessageIds> references, in_reply_to;
    std::optional<os::Date> date;
};

// Compares names in lower case and passes over headers without a name. It changes nothing on a
// message, but the look-ups may create address and Message-ID records in the transaction.
HeaderValues read_header_values(const gmail::MessagePart& payload, os::Transaction& t) {
    HeaderValues v;
    for (auto& header : payload.headers) {
        if (!header.name) continue;
        std::string name = lower_ascii(*header.name);
        // A header without a value reads as empty text. Subject and date treat that case on their
        // own below; the others pass the empty text on.
        const std::string value = header.value.value_or("");
        if (name == "subject") {
            // Both branches have the type optional<string>, so the assignment fills the outer
            // optional even when there is no value.
            v.subject = header.value ? std::optional(decode_encoded_words(unfold_header_value(value))) : std::nullopt;
        } else if (name == "message-id") {
            v.message_id = CVTMessageUtility::find_or_create_message_id(value, t);
        } else if (name == "from") {
            v.from = CVTAddressUtility::address_from_header(value, t);
        } else if (name == "to") {
            v.to = unique_records(CVTAddressUtility::addresses_from_header(value, t));
        } else if (name == "cc") {
            v.cc = unique_records(CVTAddressUtility::addresses_from_header(value, t));
        } else if (name == "bcc") {
            v.bcc = unique_records(CVTAddressUtility::addresses_from_header(value, t));
        } else if (name == "reply-to") {
            v.reply_to = unique_records(CVTAddressUtility::addresses_from_header(value, t));
        } else if (name == "references") {
            v.references = message_id_records(value, t);
        } else if (name == "in-reply-to") {
            v.in_reply_to = message_id_records(value, t);
        } else if (name == "date" && !value.empty()) {
            // A date that can't be read sets nothing, so an earlier readable Date header stands
            // even if a bad one follows.
            if (auto date = RFC822DateFormatter::shared().date_from_string(value)) v.date = *date;
        }
    }
    return v;
}
}  // namespace

// Returns false and changes nothing when there is no payload. Headers that are absent leave the
// stored values as they are, so it can run again on a message that is already filled.
bool CVTMessageUtility::read_headers(const MessagePtr& m, const gmail::Message& gmail, os::Transaction& t) {
    if (!gmail.payload) return false;
    auto v = read_header_values(*gmail.payload, t);
    // The sender of a message without one: also looked up before anything is set.
    std::shared_ptr<CVTAddress> unknown;
    // Judged by the sender the message will have: the new From if there was such a header, else
    // the stored one.
    if (!(v.from ? *v.from : m->from())) unknown = CVTAddressUtility::find_or_create_address("Unknown", "Unknown", t);
    if (v.subject) m->set_subject(*v.subject);
    if (v.message_id) m->set_messageId(*v.message_id);
    if (v.from) m->set_from(*v.from);
    if (v.to) CVTAddressUtility::set_addresses_of_type(*m, recipient_type::to, *v.to);
    if (v.cc) CVTAddressUtility::set_addresses_of_type(*m, recipient_type::cc, *v.cc);
    if (v.bcc) CVTAddressUtility::set_addresses_of_type(*m, recipient_type::bcc, *v.bcc);
    if (v.reply_to) CVTAddressUtility::set_addresses_of_type(*m, recipient_type::replyto, *v.reply_to);
    if (v.references) m->set_references(*v.references);
    if (v.in_reply_to) m->set_inReplyTo(*v.in_reply_to);
    if (v.date) m->set_date(*v.date);
    // Whole seconds: the milliseconds are dropped. A date past what we can hold reads as none (1970).
    const auto internal = os::date_from_unix_millis(static_cast<double>(gmail.internal_date.value_or(0) / 1000 * 1000));
    // Integer division and multiplication have cut 1700000000123 to 1700000000000 by now; a
    // missing value counts as 0.
    m->set_internal_date(internal.value_or(os::Date{}));
    // Must follow the line above, since the internal date is the fallback for a message with no
    // date of its own.
    if (!m->date()) m->set_date(m->internal_date());
    if (unknown) m->set_from(unknown);
    return true;
}

}  // namespace vantor
